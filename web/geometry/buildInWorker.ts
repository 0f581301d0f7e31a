/**
 * The page side of every build: gathers the document's assets within the asset budget and
 * builds it in one fresh build worker with a time limit and abort.
 */
import { collectAssetIds } from '../scene/addressing';
import { assetBudgetBytes } from '../scene/limits';
import type { SceneDocument } from '../scene/types';
import type { BuiltModel } from './build';
import type { BuildReply, BuildRequest } from './buildProtocol';
import type { AssetRecord } from './importedMesh';
import { parseModel, type ModelJson } from './modelHandover';
import { runWorkerJob } from './workerJob';

export const buildLimitMs = 20_000;
export const buildStoppedMessage = 'Stopped';
export const buildTimeoutMessage = 'Model construction exceeded 20 seconds. Simplify the geometry.';
export const buildWorkerFailedMessage = 'The geometry worker failed. Try simplifying the model.';
export const buildBudgetMessage = 'This project exceeds the 200 MB asset budget.';

/**
 * The document itself cannot be built: the builder's own refusal from the worker, or assets
 * over the budget. Time-outs, dead workers, storage trouble and stops are not refusals, and
 * may pass on a retry.
 */
export class BuildRefusal extends Error {}

/** What a build needs of an asset record. */
export type BuildAsset = Pick<AssetRecord, 'id' | 'bytes' | 'primitives' | 'triangles'>;

/** Reads stored assets in the order asked; fails with the library's sentence when one is missing. */
export type AssetReader = (ids: readonly string[]) => Promise<readonly BuildAsset[]>;

/** A size that is no usable count is taken as over any budget. */
function assetBytes(record: BuildAsset): number {
  return typeof record.bytes === 'number' && record.bytes >= 0 ? record.bytes : Number.POSITIVE_INFINITY;
}

/**
 * The assets the document references: stored ones (in id order) for every id that no
 * supplemental record carries, then the referenced supplemental records. Fails when they
 * exceed the asset budget. A document without imported meshes reads nothing.
 */
export async function gatherBuildAssets(
  doc: SceneDocument,
  supplemental: readonly BuildAsset[],
  read: AssetReader,
): Promise<BuildAsset[]> {
  const ids = collectAssetIds(doc);
  const referenced = new Set(ids);
  const extra = new Map<string, BuildAsset>();
  for (const record of supplemental) {
    if (referenced.has(record.id) && !extra.has(record.id)) extra.set(record.id, record);
  }
  const storedIds = ids.filter((id) => !extra.has(id));
  const records = [...(storedIds.length > 0 ? await read(storedIds) : []), ...extra.values()];
  const total = records.reduce((sum, record) => sum + assetBytes(record), 0);
  if (total > assetBudgetBytes) throw new BuildRefusal(buildBudgetMessage);
  return records;
}

function readReply(reply: unknown): BuiltModel {
  const fields = typeof reply === 'object' && reply !== null ? (reply as Partial<Record<string, unknown>>) : {};
  if (typeof fields.error === 'string') throw new BuildRefusal(fields.error);
  if (typeof fields.model !== 'object' || fields.model === null) throw new Error(buildWorkerFailedMessage);
  return parseModel(fields.model as ModelJson);
}

function startBuildWorker(): Worker {
  return new Worker(new URL('./build.worker.ts', import.meta.url), { type: 'module' });
}

/**
 * Builds a document in its own worker, with the stored assets `read` hands back.
 * `supplemental` holds assets not stored yet (an import or a reduction under review). Rejects with an abort error ("Stopped") when the signal
 * aborts; callers tell a stop by their own signal's state. The caller owns the model and
 * frees it with `disposeTree`.
 */
export async function buildInWorkerWith(
  read: AssetReader,
  doc: SceneDocument,
  signal?: AbortSignal,
  supplemental: readonly BuildAsset[] = [],
): Promise<BuiltModel> {
  const records = await gatherBuildAssets(doc, supplemental, read);
  const request: BuildRequest = {
    doc,
    assets: new Map(records.map((record) => [record.id, { primitives: record.primitives, triangles: record.triangles }])),
  };
  return runWorkerJob({
    start: startBuildWorker,
    request,
    limitMs: buildLimitMs,
    signal,
    abortMessage: buildStoppedMessage,
    timeoutMessage: buildTimeoutMessage,
    failureMessage: buildWorkerFailedMessage,
    accept: (reply: unknown) => readReply(reply as BuildReply),
  });
}
