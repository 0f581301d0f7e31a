import { describe, expect, it } from 'vitest';
import { lockedMessage } from '../scene/addressing';
import type { SceneDocument } from '../scene/types';
import type { CommitSelection } from './commitPath';
import { viewSelection } from './selection';
import { box, group, nodeById, scene } from './testScenes';
import { createSelectionEdits, type SelectionEditsContext } from './useSelectionEdits';

interface Commit {
  doc: SceneDocument;
  selection: CommitSelection;
  label: string;
}

const doc = scene([box('a'), group('g', [box('b'), box('c')]), box('k', { locked: true })]);

function editsOn(selectedIds: string[], controlsDisabled = false) {
  const commits: Commit[] = [];
  const errors: string[] = [];
  const context: SelectionEditsContext = {
    currentDoc: doc,
    selection: viewSelection(doc, selectedIds),
    controlsDisabled,
    commitEdit: async (proposed, selection, label) => {
      commits.push({ doc: proposed, selection, label });
      return true;
    },
    setError: (message) => errors.push(message),
    friendlyError: (error) => `friendly: ${(error as Error).message}`,
  };
  return { edits: createSelectionEdits({ current: context }), commits, errors };
}

describe('hand tool commits', () => {
  it('a one-part drag commits the new transform, selecting that part, under its label', () => {
    const { edits, commits } = editsOn([]);
    edits.transformPart('1.0', { position: [0, 2, 0], rotation: [0, 0, 0], scale: [1, 1, 1] });
    edits.transformPart('0', { rotation: [0, 90, 0] }, 'Set rotation Y');
    expect(commits.map((commit) => [commit.label, commit.selection])).toEqual([
      ['Transformed part', { path: '1.0' }],
      ['Set rotation Y', { path: '0' }],
    ]);
    expect(nodeById(commits[0]!.doc, 'b').position).toEqual([0, 2, 0]);
  });

  it('a several-part drag selects the moved parts', () => {
    const { edits, commits } = editsOn([]);
    edits.transformSelection([
      { path: '0', change: { position: [1, 0, 0] } },
      { path: '1', change: { scale: [2, 2, 2] } },
    ]);
    expect(commits).toHaveLength(1);
    expect(commits[0]).toMatchObject({ label: 'Transformed selection', selection: ['a', 'g'] });
  });

  it('refuses to move a locked part with the lock sentence, and does nothing while disabled', () => {
    const locked = editsOn([]);
    locked.edits.transformPart('2', { position: [1, 0, 0] });
    expect(locked.commits).toEqual([]);
    expect(locked.errors).toEqual([`friendly: ${lockedMessage}`]);
    const idle = editsOn(['a'], true);
    idle.edits.transformPart('0', { position: [1, 0, 0] });
    idle.edits.duplicateSelectedPart();
    expect([idle.commits, idle.errors]).toEqual([[], []]);
  });

  it('duplicates the selected part and selects the copy', () => {
    const { edits, commits } = editsOn(['b']);
    edits.duplicateSelectedPart();
    expect(commits[0]).toMatchObject({ label: 'Duplicated part', selection: { path: '1.2' } });
    expect(commits[0]!.doc.nodes[1]!.children).toHaveLength(3);
  });

  it('recolours a part with everything inside it, and leaves a locked part alone', () => {
    const { edits, commits } = editsOn(['g']);
    edits.recolorSelectedPart('#ff0000');
    expect(commits[0]).toMatchObject({ label: 'Changed part color', selection: ['g'] });
    expect(['g', 'b', 'c'].map((id) => nodeById(commits[0]!.doc, id).material?.color)).toEqual(['#ff0000', '#ff0000', '#ff0000']);
    const locked = editsOn(['k']);
    locked.edits.recolorSelectedPart('#ff0000');
    locked.edits.applyMaterial({ roughness: 0.1 });
    expect([locked.commits, locked.errors]).toEqual([[], []]);
  });

  it('applies the material working copy; the normaliser fills the keys left out', () => {
    const { edits, commits } = editsOn(['a']);
    edits.applyMaterial({ roughness: 0.1, emissive: '#102030' });
    expect(commits[0]).toMatchObject({ label: 'Changed material', selection: ['a'] });
    expect(nodeById(commits[0]!.doc, 'a').material).toMatchObject({ roughness: 0.1, emissive: '#102030', opacity: 1 });
  });
});
