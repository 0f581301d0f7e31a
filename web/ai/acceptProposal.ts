/**
 * Accepting a reviewed AI change: the proposal is re-applied to the project as it is now,
 * refused when the project moved on since the proposal was made, test-built, checked again
 * (the project may change while the build runs) and committed as one revision.
 */
import type { Revision } from '../history/history';
import type { SceneDocument } from '../scene/types';
import { proposalAgainstLatest, type LatestProject } from './aiRun';
import type { ReviewProposal } from './runResult';
import { editMessages } from './editMessages';

export const acceptedNotice = 'AI changes accepted. Undo restores the previous revision.';

export interface AcceptHost {
  /** The newest document and open project of this page. */
  latest(): LatestProject;
  /**
   * Whether another window or tab has saved or trashed the project since this page last
   * loaded or saved it; this page's own document cannot show such a change.
   */
  savedElsewhere(projectId: string | null): Promise<boolean>;
  /** Builds the document once as a test; any build failure is raised. */
  checkBuildable(doc: SceneDocument): Promise<SceneDocument>;
  commitRevision(revision: Revision): void;
  clearCandidates(): void;
  setNotice(text: string): void;
}

/** Resolves once the change is committed; fails with the sentence that refused it, committing nothing. */
export async function acceptProposal(proposal: ReviewProposal | null, host: AcceptHost): Promise<void> {
  if (!proposal) return;
  const doc = proposalAgainstLatest(proposal, host.latest());
  await host.checkBuildable(doc);
  if (await host.savedElsewhere(proposal.projectId)) throw new Error(editMessages.stale);
  // Checked again with nothing awaited between this check and the commit.
  proposalAgainstLatest(proposal, host.latest());
  host.commitRevision({ ...proposal.revision, doc });
  host.clearCandidates();
  host.setNotice(acceptedNotice);
}

/** The stored record of a project as far as the check needs it. */
export interface StoredVersion {
  version: number;
  deletedAt?: number;
}

/**
 * True when the stored project is gone, trashed or at another version than the one this page
 * last loaded or saved (`expected`). A library that cannot be read tells nothing, and then
 * the version check of the next save still keeps the other window's work.
 */
export async function projectSavedElsewhere(
  expected: number | null,
  readStored: () => Promise<StoredVersion | undefined>,
): Promise<boolean> {
  if (expected === null) return false;
  let stored: StoredVersion | undefined;
  try {
    stored = await readStored();
  } catch {
    return false;
  }
  return stored === undefined || stored.deletedAt !== undefined || stored.version !== expected;
}
