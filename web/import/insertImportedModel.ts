/**
 * Bringing an imported model into the open project: import the file, add a `mesh` node for it,
 * test-build, check the project's asset budget, store the asset and commit one revision.
 */
import type { Revision } from '../history/history';
import { collectAssetIds } from '../scene/addressing';
import { assetBudgetBytes } from '../scene/limits';
import { applyManualChange } from '../scene/operations';
import { normalizeScene } from '../scene/schema';
import type { PartId, SceneDocument } from '../scene/types';
import { runStudioTask, type TaskHost } from '../platform/studioTask';
import type { BuiltModel } from '../geometry/build';
import type { BuildAsset } from '../geometry/buildInWorker';
import { disposeTree } from '../geometry/disposeTree';
import type { AssetRecord, ImportSettings } from '../geometry/importedMesh';
import { abortError } from '../geometry/workerJob';

export const importCanceledNotice = 'Model import canceled. Your current model is unchanged.';
export const importedNotice = 'Imported geometry and materials. Original source stored with the asset.';
export const importBudgetMessage = 'Project history exceeds the 200 MB asset budget. Start a new project for this import.';

/** What an import needs of the studio, the workspace and the library. */
export interface ImportHost extends TaskHost {
  setImporting(importing: boolean): void;
  currentDoc(): SceneDocument | null;
  /** The documents of every revision of the open project's history. */
  historyDocs(): readonly SceneDocument[];
  importModel(file: File, name: string, settings: ImportSettings, signal?: AbortSignal): Promise<AssetRecord>;
  build(doc: SceneDocument, signal?: AbortSignal, supplemental?: readonly BuildAsset[]): Promise<BuiltModel>;
  readAssetSizes(ids: readonly string[]): Promise<number[]>;
  writeAssets(records: readonly AssetRecord[]): Promise<void>;
  pendingSelection: { current: PartId[] | null };
  commitRevision(revision: Revision): void;
  clearCandidates(): void;
}

/** "bracket.final.stl" → "bracket.final"; a name without an extension stays whole. */
export function partNameOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

/** The node of an imported asset; the normaliser gives it the default transform and flags. */
export interface NewMeshNode {
  id: PartId;
  type: 'mesh';
  assetId: string;
  name: string;
}

/** The current document with the new node appended at the root, or a document of the node alone. */
export function documentWithNode(current: SceneDocument | null, node: NewMeshNode): SceneDocument {
  return normalizeScene({
    ...current,
    version: 3,
    name: current?.name || node.name,
    nodes: [...(current?.nodes ?? []), node],
  });
}

async function historyAssetBytes(host: ImportHost, without: string): Promise<number> {
  const ids = new Set<string>();
  for (const doc of host.historyDocs()) for (const id of collectAssetIds(doc)) ids.add(id);
  ids.delete(without);
  const sizes = await host.readAssetSizes([...ids]);
  return sizes.reduce((sum, size) => sum + size, 0);
}

/**
 * Imports `file` and adds it to the model as one revision; resolves true when it was added.
 * The caller's signal, like the studio's own cancel, stops it.
 */
export async function insertImportedModel(
  host: ImportHost,
  file: File,
  settings: ImportSettings,
  callerSignal?: AbortSignal,
): Promise<boolean> {
  let added = false;
  await runStudioTask(host, { cancellable: true, cancelledNotice: importCanceledNotice }, async (signal) => {
    const controller = host.abortRef.current;
    const stop = () => controller?.abort();
    host.setImporting(true);
    callerSignal?.addEventListener('abort', stop);
    try {
      if (callerSignal?.aborted) stop();
      const asset = await host.importModel(file, file.name, settings, signal);
      const node: NewMeshNode = { id: crypto.randomUUID(), type: 'mesh', assetId: asset.id, name: partNameOf(file.name) };
      const current = host.currentDoc();
      const proposed = documentWithNode(current, node);
      disposeTree(await host.build(proposed, signal, [asset]));
      if ((await historyAssetBytes(host, asset.id)) + asset.bytes > assetBudgetBytes) throw new Error(importBudgetMessage);
      if (signal?.aborted) throw abortError('Stopped');
      await host.writeAssets([asset]);
      if (signal?.aborted) throw abortError('Stopped');
      host.pendingSelection.current = [node.id];
      // Rebased onto the document current now, under its lock rules.
      const latest = host.currentDoc();
      host.commitRevision({ prompt: `Imported ${file.name}`, provider: 'You', doc: latest ? applyManualChange(latest, proposed) : proposed, ms: 0 });
      host.clearCandidates();
      host.setNotice(importedNotice);
      added = true;
    } finally {
      callerSignal?.removeEventListener('abort', stop);
      host.setImporting(false);
    }
  });
  return added;
}
