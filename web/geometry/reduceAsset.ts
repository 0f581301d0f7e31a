/**
 * The page side of polygon reduction: one reduce worker per job, then the reduced mesh is
 * written as a GLB and imported like any other file, so it becomes an ordinary asset with its
 * own id and a source file that packages can carry.
 */
import { normalizeScene } from '../scene/schema';
import { disposeTree } from './disposeTree';
import type { AssetRecord, ImportSettings, ImportedMesh } from './importedMesh';
import { importModel } from './importModel';
import type { ReduceRequest } from './reduceMesh';
import { abortError, runWorkerJob } from './workerJob';

export const reduceLimitMs = 30_000;
export const reductionCanceledMessage = 'Reduction canceled';
export const reductionFailedMessage = 'Reduction failed in this browser.';
const glbSettings: ImportSettings = { format: 'glb', unit: 'm', up: 'y' };

function readReply(reply: unknown): ImportedMesh {
  const answer = (typeof reply === 'object' && reply !== null ? reply : {}) as Record<string, unknown>;
  if (typeof answer.error === 'string') throw new Error(answer.error);
  if (typeof answer.mesh !== 'object' || answer.mesh === null) throw new Error(reductionFailedMessage);
  return answer.mesh as ImportedMesh;
}

function stopIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) throw abortError(reductionCanceledMessage);
}

/** Runs the simplifier in its own worker and answers the reduced mesh. */
export function reduceInWorker(mesh: ImportedMesh, ratio: number, signal?: AbortSignal): Promise<ImportedMesh> {
  const request: ReduceRequest = { mesh: { primitives: mesh.primitives, triangles: mesh.triangles }, ratio };
  return runWorkerJob({
    start: () => new Worker(new URL('./reduce.worker.ts', import.meta.url), { type: 'module' }),
    request,
    limitMs: reduceLimitMs,
    signal,
    abortMessage: reductionCanceledMessage,
    timeoutMessage: 'Reduction took too long. Try a smaller mesh.',
    failureMessage: reductionFailedMessage,
    accept: readReply,
  });
}

/**
 * A lighter copy of `asset` named after it with " reduced". Rejects with an abort error
 * ("Reduction canceled") when the signal aborts.
 */
export async function reduceAsset(asset: AssetRecord, ratio: number, signal?: AbortSignal): Promise<AssetRecord> {
  const reduced = await reduceInWorker(asset, ratio, signal);
  stopIfAborted(signal);
  const [{ buildScene }, { GLTFExporter }] = await Promise.all([
    import('./build'),
    import('three/examples/jsm/exporters/GLTFExporter.js'),
  ]);
  // The builder checks the reduced mesh once more on the way.
  const doc = normalizeScene({ version: 3, nodes: [{ type: 'mesh', assetId: asset.id }] });
  const tree = buildScene(doc, new Map([[asset.id, reduced]]));
  try {
    const glb = (await new GLTFExporter().parseAsync(tree, { binary: true })) as ArrayBuffer;
    stopIfAborted(signal);
    const file = new File([glb], `${asset.name} reduced.glb`, { type: 'model/gltf-binary' });
    return await importModel(file, `${asset.name} reduced`, glbSettings, signal);
  } catch (error) {
    // A stop during the re-import is still the reduction's stop.
    stopIfAborted(signal);
    throw error;
  } finally {
    disposeTree(tree);
  }
}
