/**
 * The commit path: every manual edit is rebased onto the current document under its locks,
 * test-built, and appended as a revision; every other producer of revisions test-builds its
 * own result and appends it with `commitRevision`.
 */
import type { BuiltModel } from '../geometry/build';
import type { BuildAsset } from '../geometry/buildInWorker';
import { disposeTree } from '../geometry/disposeTree';
import type { AssetRecord } from '../geometry/importedMesh';
import { collectAssetIds, resolvePartPath } from '../scene/addressing';
import { assetBudgetBytes } from '../scene/limits';
import { applyManualChange } from '../scene/operations';
import type { PartId, PartPath, SceneDocument } from '../scene/types';
import { manualProvider } from './editLabels';
import { maxRevisions, untitledProjectName, type ProjectHistory, type Revision } from '../history/history';

export const historyBudgetMessage = 'Project history exceeds the 200 MB asset budget.';

type Build = (doc: SceneDocument, signal?: AbortSignal, supplemental?: readonly BuildAsset[]) => Promise<BuiltModel>;

/** What the commit path needs of the studio root, the workspace and the library. */
export interface CommitContext {
  controlsDisabled(): boolean;
  /** True while a `commitEdit` runs; refuses a second call before the busy flag has taken effect. */
  editLock: { current: boolean };
  setBusy(busy: boolean): void;
  /** The document current when the call is made, or null for an empty project. */
  currentDoc(): SceneDocument | null;
  /** The workspace's latest history. */
  latestHistory(): ProjectHistory;
  /** Whether the history as last rendered is empty. */
  renderedHistoryEmpty(): boolean;
  /** Replaces the history with an update of the latest one. */
  setProject(update: (latest: ProjectHistory) => ProjectHistory): void;
  projectName(): string;
  rename(name: string): void;
  pendingSelection: { current: PartId[] | null };
  clearCandidates(): void;
  setEditMode(on: boolean): void;
  setError(text: string): void;
  setNotice(text: string): void;
  friendlyError(error: unknown): string;
  build: Build;
  readAssetSizes(ids: readonly string[]): Promise<number[]>;
  writeAssets(records: readonly AssetRecord[]): Promise<void>;
}

/** Builds a document once as a test and frees the result; any build failure is raised. */
export async function checkBuildable(build: Build, doc: SceneDocument, signal?: AbortSignal): Promise<SceneDocument> {
  disposeTree(await build(doc, signal));
  return doc;
}

/** The history after appending a revision behind the current one: redo tail dropped, last 30 kept. */
export function appendRevision(latest: ProjectHistory, revision: Revision): ProjectHistory {
  const history = [...latest.history.slice(0, latest.index + 1), revision].slice(-maxRevisions);
  return { index: history.length - 1, history };
}

/**
 * Distinct asset IDs of the history as it will be after the commit: the revisions up to the
 * current one that stay among the last 30, then the new document. The redo tail and the
 * revision that falls out are about to go, so they do not count against the budget.
 */
export function survivingAssetIds(latest: ProjectHistory, proposed: SceneDocument): string[] {
  const kept = latest.history.slice(0, latest.index + 1).slice(-(maxRevisions - 1));
  const ids = new Set<string>();
  for (const doc of [...kept.map((revision) => revision.doc), proposed]) {
    for (const id of collectAssetIds(doc)) ids.add(id);
  }
  return [...ids];
}

export type CommitSelection = readonly PartId[] | { path: PartPath };

export interface CommitPath {
  commitEdit(proposed: SceneDocument, selection: CommitSelection, label: string, newAssets?: readonly AssetRecord[]): Promise<boolean>;
  commitRevision(revision: Revision): void;
  checkBuildable(doc: SceneDocument, signal?: AbortSignal): Promise<SceneDocument>;
}

export function createCommitPath(context: CommitContext): CommitPath {
  function commitRevision(revision: Revision): void {
    const name = revision.doc.name;
    if (context.renderedHistoryEmpty() && context.projectName() === untitledProjectName && name) context.rename(name);
    context.setProject((latest) => appendRevision(latest, revision));
    context.setEditMode(true);
    context.setNotice('');
    context.setError('');
  }

  async function storeNewAssets(proposed: SceneDocument, newAssets: readonly AssetRecord[]): Promise<void> {
    const fresh = new Set(newAssets.map((record) => record.id));
    const storedIds = survivingAssetIds(context.latestHistory(), proposed).filter((id) => !fresh.has(id));
    const stored = await context.readAssetSizes(storedIds);
    const total = [...stored, ...newAssets.map((record) => record.bytes)].reduce((sum, bytes) => sum + bytes, 0);
    if (total > assetBudgetBytes) throw new Error(historyBudgetMessage);
    disposeTree(await context.build(proposed, undefined, newAssets));
    await context.writeAssets(newAssets);
  }

  async function commitEdit(
    proposed: SceneDocument,
    selection: CommitSelection,
    label: string,
    newAssets: readonly AssetRecord[] = [],
  ): Promise<boolean> {
    if (context.controlsDisabled() || context.editLock.current) return false;
    context.editLock.current = true;
    context.setBusy(true);
    try {
      const current = context.currentDoc();
      const rebased = current ? applyManualChange(current, proposed) : proposed;
      if (newAssets.length > 0) await storeNewAssets(rebased, newAssets);
      else await checkBuildable(context.build, rebased);
      context.pendingSelection.current =
        'path' in selection ? [resolvePartPath(rebased, selection.path).id] : [...selection];
      commitRevision({ prompt: label, provider: manualProvider, ms: 0, doc: rebased });
      context.clearCandidates();
      return true;
    } catch (error) {
      context.setError(context.friendlyError(error));
      return false;
    } finally {
      context.editLock.current = false;
      context.setBusy(false);
    }
  }

  return { commitEdit, commitRevision, checkBuildable: (doc, signal) => checkBuildable(context.build, doc, signal) };
}

/** Undo, Redo and jumps move the index only; the viewport rebuilds and the workspace autosaves. */
export function canUndo(project: ProjectHistory): boolean {
  return project.index >= 1;
}

export function canRedo(project: ProjectHistory): boolean {
  return project.index < project.history.length - 1;
}

export function moveTo(project: ProjectHistory, index: number): ProjectHistory {
  if (index < 0 || index >= project.history.length) return project;
  return { index, history: project.history };
}
