/**
 * Loading a stored project with recovery: the stored history is used when it normalises
 * and its current document builds; only a history that is itself broken falls back to the
 * newest recovery checkpoint that builds. A build that could not run to its end says
 * nothing about the history, so it stops the load instead of replacing the history.
 */
import { BuildRefusal } from '../geometry/buildInWorker';
import { currentRevision, normalizeHistory, type ProjectHistory } from '../history/history';
import type { SceneDocument } from '../scene/types';
import type { Checkpoint } from '../store/records';

/** Builds a document once as a test; rejects with the build's failure. */
export type TestBuild = (doc: SceneDocument) => Promise<unknown>;

/** What a load needs of a stored project; a project without a state record lacks both. */
export interface StoredContent {
  project?: unknown;
  checkpoints?: readonly Checkpoint[];
}

export interface RecoveredLoad {
  history: ProjectHistory;
  /** True when a checkpoint stands in for the stored history. */
  recovered: boolean;
}

/**
 * Build failures that may pass on a retry: everything but the builder refusing the document
 * itself (the time limit, a dead or unreadable worker, an abort, storage trouble, an asset
 * that opening its package would store again).
 */
export function isPassingBuildFailure(error: unknown): boolean {
  return !(error instanceof BuildRefusal);
}

/** The history if it normalises and its current document builds. */
async function usableHistory(value: unknown, testBuild: TestBuild): Promise<ProjectHistory> {
  const history = normalizeHistory(value);
  const current = currentRevision(history);
  if (current) await testBuild(current.doc);
  return history;
}

/**
 * The history to open for a stored project. When the stored history does not normalise or
 * the builder refuses its current document, the checkpoints are tried newest first as
 * one-revision histories (a checkpoint that fails for any reason is passed over; it stays
 * in the list); with none usable, the stored history's failure is raised. A passing build
 * failure of the stored history is raised at once, so that nothing replaces it.
 */
export async function loadWithRecovery(stored: StoredContent, testBuild: TestBuild): Promise<RecoveredLoad> {
  let failure: unknown;
  let history: ProjectHistory | null = null;
  try {
    history = normalizeHistory(stored.project);
  } catch (error) {
    failure = error;
  }
  if (history) {
    try {
      const current = currentRevision(history);
      if (current) await testBuild(current.doc);
      return { history, recovered: false };
    } catch (error) {
      if (isPassingBuildFailure(error)) throw error;
      failure = error;
    }
  }
  for (const checkpoint of stored.checkpoints ?? []) {
    try {
      return { history: await usableHistory({ history: [checkpoint.revision], index: 0 }, testBuild), recovered: true };
    } catch {
      // An older checkpoint may still build.
    }
  }
  throw failure;
}
