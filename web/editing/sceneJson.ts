/**
 * Putting a whole document into the open project from JSON text (the Scene JSON editor and
 * the examples): read and normalised, rebased onto the current model under its locks, built
 * once as a test, and appended as a revision by "You".
 */
import { parseSceneText } from '../scene/sceneText';
import { jsonBreak, type JsonTextWording } from '../scene/jsonTextProblem';
import { applyManualChange } from '../scene/operations';
import type { SceneDocument } from '../scene/types';
import { runStudioTask, type TaskHost } from '../platform/studioTask';
import { manualProvider } from './editLabels';
import type { Revision } from '../history/history';

export const manualJsonLabel = 'Manual JSON edit';

export const noSceneObjectMessage = 'The Scene JSON holds no object. Write the scene as one JSON object in braces: { … }.';

/** The editor's text is the user's own: say where it breaks, never blame the AI. */
export const sceneJsonWording: JsonTextWording = (problem) => {
  if (problem.kind === 'noObject') return noSceneObjectMessage;
  const { line, column, reason } = jsonBreak(problem);
  return `The Scene JSON is not valid at line ${line}, column ${column}: ${reason}.`;
};

/** What applying scene JSON needs of the studio root, on top of the long-task rule. */
export interface SceneJsonHost extends TaskHost {
  /** The document current when the call is made, or null for an empty project. */
  currentDoc(): SceneDocument | null;
  checkBuildable(doc: SceneDocument, signal?: AbortSignal): Promise<SceneDocument>;
  commitRevision(revision: Revision): void;
  clearCandidates(): void;
}

/** The editor's text for a document: two-space JSON, or nothing without a document. */
export function sceneJsonText(doc: SceneDocument | null): string {
  return doc ? JSON.stringify(doc, null, 2) : '';
}

/**
 * The document the text proposes, as a manual change of `current` when there is one, so that
 * locked parts must come through unchanged. Fails with the sentence to show.
 */
export function proposedScene(text: string, current: SceneDocument | null): SceneDocument {
  const doc = parseSceneText(text, sceneJsonWording);
  return current ? applyManualChange(current, doc) : doc;
}

/** Reads, checks, test-builds and commits the text; throws the failure for the running task. */
export async function commitSceneText(host: SceneJsonHost, text: string, label: string): Promise<void> {
  const doc = await host.checkBuildable(proposedScene(text, host.currentDoc()));
  host.commitRevision({ prompt: label, provider: manualProvider, ms: 0, doc });
  host.clearCandidates();
}

/**
 * Applies the text as the studio's one long task: nothing while the controls are disabled or a
 * drag runs; a failure goes to the error line and leaves the history as it was.
 */
export function applySceneJson(host: SceneJsonHost, text: string, label: string): Promise<boolean> {
  return runStudioTask(host, {}, () => commitSceneText(host, text, label));
}
