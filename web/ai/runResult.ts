/** What an AI run hands back: the revision to commit and, over an existing model, its review. */
import type { Revision } from '../history/history';
import type { SceneOperation } from '../scene/operations';
import type { SceneDocument } from '../scene/types';

/** An applied AI result waiting for the user's decision in the review dialog. */
export interface ReviewProposal {
  /** The document that was current when the run started. */
  base: SceneDocument;
  /** The project that was open when the run started. */
  projectId: string | null;
  /** From `base` to the proposed document. */
  operations: SceneOperation[];
  /** What Accept commits; its `doc` is the proposed document. */
  revision: Revision;
  /** What the run was allowed to change. */
  scope: string;
}

/** One provider's answer: the revision to commit, and its review whenever the project had a model. */
export interface RunResult {
  revision: Revision;
  review?: ReviewProposal;
}
