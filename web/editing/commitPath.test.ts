import { Group } from 'three';
import { describe, expect, it, vi } from 'vitest';
import type { AssetRecord } from '../geometry/importedMesh';
import { asset, assetId } from '../store/testLibrary';
import type { SceneDocument } from '../scene/types';
import {
  appendRevision,
  canRedo,
  canUndo,
  checkBuildable,
  createCommitPath,
  moveTo,
  type CommitContext,
  type CommitSelection,
} from './commitPath';
import { emptyHistory, type ProjectHistory, type Revision } from '../history/history';
import { box, scene } from './testScenes';

const revision = (doc: SceneDocument, prompt = 'step'): Revision => ({ prompt, provider: 'You', ms: 0, doc });
const historyOf = (docs: SceneDocument[], index = docs.length - 1): ProjectHistory => ({
  index,
  history: docs.map((doc, i) => revision(doc, `step ${i}`)),
});

const meshScene = (...ids: string[]) =>
  scene(
    ids.map((id, i) => ({ id: `mesh${i}`, type: 'mesh', assetId: id })),
    { version: 3 },
  );

/** A studio root in miniature: the history, the message lines and the library as plain values. */
function studio(start: ProjectHistory = emptyHistory(), options: { sizes?: Map<string, number>; name?: string } = {}) {
  const state = {
    project: start,
    rendered: start,
    name: options.name ?? 'Untitled project',
    busy: false,
    disabled: false,
    error: 'old error',
    notice: 'old notice',
    editMode: false,
    candidatesCleared: 0,
    written: [] as AssetRecord[],
    builds: [] as SceneDocument[],
    buildFailure: null as Error | null,
  };
  const sizes = options.sizes ?? new Map<string, number>();
  const context: CommitContext = {
    controlsDisabled: () => state.disabled || state.busy,
    editLock: { current: false },
    setBusy: (busy) => {
      state.busy = busy;
    },
    currentDoc: () => state.project.history[state.project.index]?.doc ?? null,
    latestHistory: () => state.project,
    renderedHistoryEmpty: () => state.rendered.history.length === 0,
    setProject: (update) => {
      state.project = update(state.project);
    },
    projectName: () => state.name,
    rename: (name) => {
      state.name = name.slice(0, 100);
    },
    pendingSelection: { current: null },
    clearCandidates: () => {
      state.candidatesCleared += 1;
    },
    setEditMode: (on) => {
      state.editMode = on;
    },
    setError: (text) => {
      state.error = text;
    },
    setNotice: (text) => {
      state.notice = text;
    },
    friendlyError: (error) => (error instanceof Error ? error.message : String(error)),
    build: async (doc) => {
      state.builds.push(doc);
      if (state.buildFailure) throw state.buildFailure;
      return new Group();
    },
    readAssetSizes: async (ids) =>
      ids.map((id) => {
        const size = sizes.get(id);
        if (size === undefined) throw new Error('An imported asset is missing. Open a .pelmox package that includes its assets.');
        return size;
      }),
    writeAssets: async (records) => {
      state.written.push(...records);
    },
  };
  return { state, context, path: createCommitPath(context) };
}

const a = scene([box('a')]);
const b = scene([box('a', { position: [1, 0, 0] })]);
const c = scene([box('a', { position: [2, 0, 0] })]);

describe('appendRevision', () => {
  it.each([
    ['at index 1 of 3 drops the redo tail', 3, 1, 3, 2],
    ['with 30 revisions keeps the last 30', 30, 29, 30, 29],
    ['on an empty history makes the first', 0, -1, 1, 0],
  ])('%s', (_, count, index, length, newIndex) => {
    const start = historyOf(Array.from({ length: count }, () => a), index);
    const next = appendRevision(start, revision(b, 'new'));
    expect(next.history).toHaveLength(length);
    expect(next.index).toBe(newIndex);
    expect(next.history.at(-1)?.prompt).toBe('new');
    if (count === 30) expect(next.history[0]?.prompt).toBe('step 1');
  });

  it('gives Undo, Redo and jumps their bounds', () => {
    const three = historyOf([a, b, c], 0);
    expect([canUndo(three), canRedo(three)]).toEqual([false, true]);
    expect(canUndo(moveTo(three, 2))).toBe(true);
    expect(canRedo(moveTo(three, 2))).toBe(false);
    expect(moveTo(three, 5)).toBe(three);
  });
});

describe('commitEdit', () => {
  it('rebases, test-builds and appends a manual revision with the next selection', async () => {
    const { state, path, context } = studio(historyOf([a]));
    await expect(path.commitEdit(b, ['a'], 'Moved part')).resolves.toBe(true);
    expect(state.project.index).toBe(1);
    expect(state.project.history[1]).toMatchObject({ prompt: 'Moved part', provider: 'You', ms: 0 });
    expect(state.builds).toHaveLength(1);
    expect(context.pendingSelection.current).toEqual(['a']);
    expect([state.error, state.notice, state.busy, state.editMode]).toEqual(['', '', false, true]);
    expect(state.candidatesCleared).toBe(1);
  });

  it('turns a selection path into the ID of the part there', async () => {
    const { path, context } = studio(historyOf([a]));
    await path.commitEdit(scene([box('a'), box('n')]), { path: '1' }, 'Added');
    expect(context.pendingSelection.current).toEqual(['n']);
  });

  it('refuses silently while busy or while another commit runs', async () => {
    const { state, path, context } = studio(historyOf([a]));
    state.disabled = true;
    await expect(path.commitEdit(b, [], 'x')).resolves.toBe(false);
    state.disabled = false;
    context.editLock.current = true;
    await expect(path.commitEdit(b, [], 'x')).resolves.toBe(false);
    expect(state.project.history).toHaveLength(1);
    expect(state.error).toBe('old error');
  });

  it('drops a second call that arrives before the first has finished', async () => {
    const { state, path } = studio(historyOf([a]));
    const first = path.commitEdit(b, [], 'first');
    await expect(path.commitEdit(c, [], 'second')).resolves.toBe(false);
    await expect(first).resolves.toBe(true);
    expect(state.project.history.map((r) => r.prompt)).toEqual(['step 0', 'first']);
  });

  it.each<[string, SceneDocument, SceneDocument, Error | null, CommitSelection, string]>([
    ['a locked part moved', scene([box('a', { locked: true, name: 'Lid' })]), scene([box('a', { locked: true, name: 'Lid', position: [1, 0, 0] })]), null, ['a'], 'Locked part cannot change: Lid'],
    ['a failing test build', a, b, new Error('Model construction exceeded 20 seconds. Simplify the geometry.'), ['a'], 'Model construction exceeded 20 seconds. Simplify the geometry.'],
    ['a selection path the edited document lacks', a, b, null, { path: '1' }, 'The selected part no longer exists'],
  ])('leaves history and selection alone on %s', async (_, current, proposed, buildFailure, selection, message) => {
    const { state, path, context } = studio(historyOf([current]));
    state.buildFailure = buildFailure;
    await expect(path.commitEdit(proposed, selection, 'Moved')).resolves.toBe(false);
    expect(state.error).toBe(message);
    expect(state.project.history).toHaveLength(1);
    expect(context.pendingSelection.current).toBeNull();
    expect([state.busy, context.editLock.current]).toEqual([false, false]);
  });

  it('renames an untitled project after the first named document only', async () => {
    const named = scene([box('a')], { name: 'Desk lamp' });
    const first = studio();
    first.path.commitRevision(revision(named));
    expect(first.state.name).toBe('Desk lamp');

    const later = studio(historyOf([a]));
    later.state.rendered = later.state.project;
    later.path.commitRevision(revision(named));
    expect(later.state.name).toBe('Untitled project');

    const other = studio(emptyHistory(), { name: 'Mine' });
    other.path.commitRevision(revision(named));
    expect(other.state.name).toBe('Mine');
  });
});

describe('commitEdit with new assets', () => {
  const x = assetId('a');
  const y = assetId('b');
  const z = assetId('c');
  const budget = 209_715_200;

  it('checks the budget, builds with the new assets and stores them', async () => {
    const { state, path } = studio(historyOf([meshScene(x)]), { sizes: new Map([[x, budget - 10]]) });
    const fresh = asset(y, 10);
    await expect(path.commitEdit(meshScene(x, y), [], 'Imported', [fresh])).resolves.toBe(true);
    expect(state.written).toEqual([fresh]);
    expect(state.builds).toHaveLength(1);
  });

  it('refuses an asset that would pass the budget and stores nothing', async () => {
    const { state, path } = studio(historyOf([meshScene(x)]), { sizes: new Map([[x, budget - 10]]) });
    await expect(path.commitEdit(meshScene(x, y), [], 'Imported', [asset(y, 11)])).resolves.toBe(false);
    expect(state.error).toBe('Project history exceeds the 200 MB asset budget.');
    expect(state.written).toEqual([]);
    expect(state.builds).toEqual([]);
  });

  it('does not count the redo tail or the revision that falls out of the 30', async () => {
    // Revision 0 holds a big asset and falls out; the redo tail holds another big one.
    const docs = [meshScene(z), ...Array.from({ length: 29 }, () => meshScene(x)), meshScene(y)];
    const start = historyOf(docs, 29);
    const sizes = new Map([
      [x, 100],
      [y, budget],
      [z, budget],
    ]);
    const { state, path } = studio(start, { sizes });
    await expect(path.commitEdit(scene([], { version: 3 }), [], 'Reduced', [asset(assetId('d'), 50)])).resolves.toBe(true);
    expect(state.project.history).toHaveLength(30);
  });

  it('reports a stored asset of the history that is missing', async () => {
    const { state, path } = studio(historyOf([meshScene(x)]));
    await expect(path.commitEdit(meshScene(x, y), [], 'Imported', [asset(y, 1)])).resolves.toBe(false);
    expect(state.error).toBe('An imported asset is missing. Open a .pelmox package that includes its assets.');
  });
});

describe('checkBuildable', () => {
  it('builds once and frees the result', async () => {
    const model = new Group();
    const dispose = vi.spyOn(model, 'traverse');
    const build = vi.fn(async () => model);
    await expect(checkBuildable(build, a)).resolves.toBe(a);
    expect(build).toHaveBeenCalledTimes(1);
    expect(dispose).toHaveBeenCalled();
  });
});
