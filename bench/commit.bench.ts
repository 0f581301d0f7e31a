import { Group } from 'three';
import { createCommitPath, type CommitContext } from '../web/editing/commitPath';
import { deleteParts } from '../web/editing/deleteParts';
import type { ProjectHistory } from '../web/history/history';
import { setTransform } from '../web/editing/transformEdits';
import { applyManualChange } from '../web/scene/operations';
import { normalizeScene } from '../web/scene/schema';
import type { PartPath, SceneDocument } from '../web/scene/types';
import { measure, measureAsync } from './measure';

/** 100 groups of two boxes: 300 parts, the limit. Every tenth group is locked, so the lock checks have work. */
function threeHundredParts(): SceneDocument {
  return normalizeScene({
    version: 2,
    nodes: Array.from({ length: 100 }, (_, g) => ({
      type: 'group',
      name: `Group ${g}`,
      position: [g * 0.5, 0, 0],
      ...(g % 10 === 9 ? { locked: true } : {}),
      children: [0, 1].map((b) => ({
        type: 'box',
        name: `Box ${g}.${b}`,
        params: { width: 0.2, height: 0.3, depth: 0.4 },
        position: [0, b * 0.4, 0],
        material: { color: '#a1b2c3', metalness: 0.3, roughness: 0.5 },
      })),
    })),
  });
}

/**
 * The commit path with everything but the builds: the history, the message lines and the
 * studio's flags as plain values, and a build that resolves at once. Every run starts from the
 * same full history of 30 revisions, so each commit also drops the oldest one.
 */
function studio(current: SceneDocument) {
  const start: ProjectHistory = {
    index: 29,
    history: Array.from({ length: 30 }, (_, i) => ({ prompt: `step ${i}`, provider: 'You', ms: 0, doc: current })),
  };
  const state = { project: start, busy: false, error: '' };
  const context: CommitContext = {
    controlsDisabled: () => state.busy,
    editLock: { current: false },
    setBusy: (busy) => {
      state.busy = busy;
    },
    currentDoc: () => state.project.history[state.project.index]?.doc ?? null,
    latestHistory: () => state.project,
    renderedHistoryEmpty: () => state.project.history.length === 0,
    setProject: (update) => {
      state.project = update(state.project);
    },
    projectName: () => 'Bench project',
    rename: () => {},
    pendingSelection: { current: null },
    clearCandidates: () => {},
    setEditMode: () => {},
    setError: (text) => {
      state.error = text;
    },
    setNotice: () => {},
    friendlyError: (error) => (error instanceof Error ? error.message : String(error)),
    build: async () => new Group(),
    readAssetSizes: async (ids) => ids.map(() => 0),
    writeAssets: async () => {},
  };
  const path = createCommitPath(context);
  /** One commit from the starting history; a refused commit stops the benchmark. */
  return async (proposed: SceneDocument, label: string): Promise<void> => {
    state.project = start;
    if (!(await path.commitEdit(proposed, [], label))) throw new Error(`commit refused: ${state.error}`);
  };
}

export default async function run(): Promise<void> {
  const doc = threeHundredParts();
  const unlockedGroups: PartPath[] = doc.nodes.flatMap((node, i) => (node.locked ? [] : [String(i)]));

  const moved = setTransform(doc, '4.1', { position: [0.1, 0.5, 0.2] });
  const commitOnDoc = studio(doc);
  await measureAsync('commitEdit: move one of 300 parts', () => commitOnDoc(moved, 'Moved part'), 500);

  // 50 groups with their boxes: half the document.
  const deleted = deleteParts(doc, unlockedGroups.slice(0, 50)).doc;
  await measureAsync('commitEdit: delete 150 of 300 parts', () => commitOnDoc(deleted, 'Deleted selection'), 500);

  // The move was made from `doc`, while another part moved meanwhile.
  const concurrent = setTransform(doc, '50.0', { position: [0, 0.3, 0.1] });
  const commitOnConcurrent = studio(concurrent);
  await measureAsync('commitEdit: move, rebased over a concurrent move', () => commitOnConcurrent(moved, 'Moved part'), 500);

  measure('  of which the rebase (applyManualChange)', () => applyManualChange(concurrent, moved), 500);
}
