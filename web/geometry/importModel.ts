/** The page side of model import: one import worker per file, with a time limit and abort. */
import { maxModelFileBytes } from '../scene/limits';
import { assetId, effectiveSettings } from './assetId';
import {
  decodedTextureBytes,
  geometryBytes,
  type AssetRecord,
  type ImportRequest,
  type ImportSettings,
  type ImportedMesh,
} from './importedMesh';
import { runWorkerJob } from './workerJob';

export const importLimitMs = 30_000;
export const importCanceledMessage = 'Import canceled';
export const importFailedMessage = 'Model import failed. Try a smaller, static mesh.';
const maxNameLength = 120;

function readReply(reply: unknown): ImportedMesh {
  const fields = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  if (typeof fields.error === 'string') throw new Error(fields.error);
  if (typeof fields.mesh !== 'object' || fields.mesh === null) throw new Error(importFailedMessage);
  return fields.mesh as ImportedMesh;
}

/**
 * Imports one model file as an asset. Rejects with an abort error ("Import canceled") when the
 * signal aborts; callers tell a stop by their own signal's state.
 */
export async function importModel(
  file: Blob,
  name: string,
  settings: ImportSettings,
  signal?: AbortSignal,
): Promise<AssetRecord> {
  if (file.size === 0 || file.size > maxModelFileBytes) throw new Error('Choose a nonempty model under 25 MB.');
  const used = effectiveSettings(settings);
  const bytes = await file.arrayBuffer();
  // Hashed before the bytes are transferred away; the record keeps the file itself as its source.
  const id = await assetId(used, new Uint8Array(bytes));
  const request: ImportRequest = { buffer: bytes, settings: used };
  const mesh = await runWorkerJob({
    start: () => new Worker(new URL('./import.worker.ts', import.meta.url), { type: 'module' }),
    request,
    transfer: [bytes],
    limitMs: importLimitMs,
    signal,
    abortMessage: importCanceledMessage,
    timeoutMessage: 'Import exceeded 30 seconds. Simplify the model first.',
    failureMessage: importFailedMessage,
    accept: readReply,
  });
  return {
    primitives: mesh.primitives,
    triangles: mesh.triangles,
    materialVersion: 1,
    id,
    name: Array.from(name).slice(0, maxNameLength).join(''),
    settings: used,
    source: file,
    bytes: decodedTextureBytes(mesh) + file.size + geometryBytes(mesh),
    createdAt: Date.now(),
  };
}
