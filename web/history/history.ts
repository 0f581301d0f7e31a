/**
 * Revision history records: the shape every stored project history obeys and the
 * one normaliser that enforces it whenever a history is created, saved or loaded.
 */
import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';

/** One step of a project's history; never changed after it is made. Keys in stored order. */
export interface Revision {
  /** The step label of a manual change or the user's prompt of an AI run (at most 2000 characters). */
  prompt: string;
  /** "You" for manual changes, "manual" for a print repair, else provider label and model (at most 120 characters). */
  provider: string;
  /** Wall time of the AI run in milliseconds; 0 for every other revision. */
  ms: number;
  doc: SceneDocument;
}

/** A project's revisions, oldest first; `index` is -1 exactly when `history` is empty. */
export interface ProjectHistory {
  index: number;
  history: Revision[];
}

export const maxRevisions = 30;
export const maxPromptLength = 2000;
export const maxProviderLength = 120;
export const maxProjectNameLength = 100;

export const invalidHistoryMessage = 'Invalid project history.';
export const invalidRevisionMessage = 'Invalid project revision.';
export const untitledProjectName = 'Untitled project';

export function emptyHistory(): ProjectHistory {
  return { index: -1, history: [] };
}

/** The name rule for stored projects and components. */
export function cleanProjectName(text: string): string {
  return text.trim().slice(0, maxProjectNameLength) || untitledProjectName;
}

/** The current revision, or undefined for an empty history. */
export function currentRevision(project: ProjectHistory): Revision | undefined {
  return project.history[project.index];
}

/** Own property of a parsed value, or undefined (never reads through the prototype). */
function field(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && Object.hasOwn(value, key)
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/** A field as text; a parsed object that cannot be turned into text (`{"toString": 1}`) counts as absent. */
function text(value: unknown, fallback: string, maxLength: number): string {
  let result = fallback;
  if (value !== undefined && value !== null) {
    try {
      result = String(value);
    } catch {
      // keep the fallback
    }
  }
  return result.slice(0, maxLength);
}

function normalizeRevision(value: unknown): Revision {
  const ms = field(value, 'ms');
  return {
    prompt: text(field(value, 'prompt'), '', maxPromptLength),
    provider: text(field(value, 'provider'), 'You', maxProviderLength),
    ms: typeof ms === 'number' && Number.isFinite(ms) ? ms : 0,
    doc: normalizeScene(field(value, 'doc')),
  };
}

/**
 * Checks and canonicalises any parsed history. Throws "Invalid project history.",
 * "Invalid project revision." or the `SceneError` of the first refused document;
 * a history is accepted or refused as a whole.
 */
export function normalizeHistory(value: unknown): ProjectHistory {
  const revisions = field(value, 'history');
  if (!Array.isArray(revisions) || revisions.length > maxRevisions) throw new Error(invalidHistoryMessage);
  if (revisions.length === 0) return emptyHistory();
  const index = field(value, 'index');
  if (typeof index !== 'number' || !Number.isInteger(index) || index < 0 || index >= revisions.length) {
    throw new Error(invalidRevisionMessage);
  }
  return { index, history: Array.from(revisions, (revision) => normalizeRevision(revision)) };
}
