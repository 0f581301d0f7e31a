import { Group } from 'three';
import { describe, expect, it, vi } from 'vitest';
import { currentRevision, emptyHistory, type ProjectHistory, type Revision } from '../history/history';
import { BuildRefusal, buildTimeoutMessage, buildWorkerFailedMessage } from '../geometry/buildInWorker';
import type { SceneDocument } from '../scene/types';
import { requestResult } from '../store/database';
import type { ProjectState } from '../store/records';
import type { LibraryPlatform } from '../store/store';
import { boxDoc, historyOf, testLibrary } from '../store/testLibrary';
import { createProjectWorkspace, watchPage } from './workspace';

const changed = 'This project changed in another tab. Reopen it or save your work as a new project copy.';
const refusal = 'Model exceeds 500,000 triangles; simplify the geometry';

const passing = new Set([buildTimeoutMessage, buildWorkerFailedMessage]);

/** A workspace over an in-memory library; builds fail for documents named in `failures`. */
function setup(platform: Partial<LibraryPlatform> = {}, legacy?: string) {
  const { library } = testLibrary(platform);
  const failures = new Map<string, string>();
  const build = vi.fn(async (doc: SceneDocument) => {
    const failure = failures.get(doc.name ?? '');
    // A time-out or a dead worker is a passing failure; any other sentence is the builder's refusal.
    if (failure) throw passing.has(failure) ? new Error(failure) : new BuildRefusal(failure);
    return new Group();
  });
  const entries = new Map<string, string>();
  if (legacy !== undefined) entries.set('project', legacy);
  const storage = {
    get: (name: string, fallback = '') => entries.get(name) ?? fallback,
    set(name: string, value?: string | null) {
      if (value) entries.set(name, value);
      else entries.delete(name);
      return true;
    },
  };
  const saves = vi.spyOn(library, 'saveProject');
  const workspace = createProjectWorkspace({ library, build, storage });
  const view = () => workspace.getView();
  /** Every status shown since the start, each change once. */
  const statuses: string[] = [];
  workspace.subscribe(() => {
    if (statuses.at(-1) !== view().status) statuses.push(view().status);
  });
  async function start() {
    workspace.attach();
    await vi.waitFor(() => expect(view().ready).toBe(true));
    return view();
  }
  return { library, workspace, view, start, failures, build, entries, saves, statuses };
}

function storedState(library: ReturnType<typeof testLibrary>['library'], id: string) {
  return library.libraryTransaction(['states'], 'readonly', (transaction) =>
    requestResult<ProjectState>(transaction.objectStore('states').get(id)),
  );
}

const doc = (history: ProjectHistory) => currentRevision(history)!.doc;

/** A stored project whose current document is "c", with checkpoints "b" then "a". */
async function projectWithCheckpoints(library: ReturnType<typeof testLibrary>['library']) {
  const { id } = await library.createProject('Lamp', historyOf(boxDoc('a')));
  await library.saveProject(id, 1, 'Lamp', historyOf(boxDoc('a'), boxDoc('b')));
  await library.saveProject(id, 2, 'Lamp', historyOf(boxDoc('a'), boxDoc('b'), boxDoc('c')));
  return id;
}

describe('start', () => {
  it('opens the active project, saved, with the empty history of a fresh library', async () => {
    const { start } = setup();
    expect(await start()).toMatchObject({
      project: emptyHistory(),
      name: 'Untitled project',
      head: { name: 'Untitled project', version: 1 },
      switching: false,
      status: 'Saved on this device',
      error: '',
      recoveryNotice: '',
    });
  });

  const legacy = JSON.stringify(historyOf(boxDoc('Robot arm')));
  it.each([
    ['a readable entry', legacy, 'Robot arm', false],
    ['an entry of exactly 3,000,000 characters', legacy.padEnd(3_000_000), 'Robot arm', false],
    ['an entry one character longer', legacy.padEnd(3_000_001), 'Untitled project', true],
    ['an entry that does not parse', '{"history":', 'Untitled project', true],
  ])('imports the legacy project from %s', async (_case, text, opened, kept) => {
    const { start, entries } = setup({}, text);
    expect((await start()).name).toBe(opened);
    expect(entries.has('project')).toBe(kept);
  });

  it('without device storage, reports it and keeps edits in memory only', async () => {
    const { start, workspace, view } = setup({ indexedDB: null });
    expect(await start()).toMatchObject({
      head: null,
      status: 'Device recovery unavailable',
      error: 'Device storage is unavailable. Export a project file to keep your work.',
    });
    workspace.setProject(historyOf(boxDoc('a')));
    await workspace.flush();
    expect(view().status).toBe('Device recovery unavailable');
  });

  it('adopts nothing when the studio unmounted before the start finished', async () => {
    const { library, workspace, view } = setup();
    let finish = () => {};
    const gate = new Promise<void>((resolve) => (finish = resolve));
    const startLibrary = library.startLibrary.bind(library);
    vi.spyOn(library, 'startLibrary').mockImplementation(async (legacy) => {
      await gate;
      return startLibrary(legacy);
    });
    workspace.attach()();
    finish();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(view()).toMatchObject({ ready: false, head: null, status: 'Loading projects…' });
  });
});

describe('loading with recovery', () => {
  it('opens the newest checkpoint that builds, saves it at once and keeps the stored history reachable', async () => {
    const { library, start, failures, workspace, view, statuses } = setup();
    const id = await projectWithCheckpoints(library);
    failures.set('c', refusal).set('b', refusal);
    const before = await storedState(library, id);

    expect(await start()).toMatchObject({
      project: { index: 0, history: [before.checkpoints[1]!.revision] },
      recoveryNotice:
        'Recovered an earlier saved version because the latest project could not be loaded. Export a backup of this recovered project.',
    });
    await workspace.flush();
    expect(statuses).toEqual(['Saving recovered project…', 'Saved on this device']);

    const after = await storedState(library, id);
    expect(after.project).toEqual(view().project);
    // The stored current revision becomes a checkpoint in front of the ones already kept.
    expect(after.checkpoints.map((checkpoint) => checkpoint.revision)).toEqual([
      currentRevision(before.project),
      ...before.checkpoints.map((checkpoint) => checkpoint.revision),
    ]);
  });

  it.each([buildTimeoutMessage, buildWorkerFailedMessage])(
    'on "%s" shows the error, saves nothing and opens the project on a retry',
    async (message) => {
      const { library, start, failures, workspace, view, saves } = setup();
      const id = await projectWithCheckpoints(library);
      const before = await storedState(library, id);
      failures.set('c', message);
      saves.mockClear();

      expect(await start()).toMatchObject({ head: null, error: message, status: 'Device recovery unavailable' });
      expect(await storedState(library, id)).toEqual(before);

      failures.clear();
      await workspace.open(id);
      expect(view()).toMatchObject({ head: { id, version: 3 }, project: before.project, error: '', recoveryNotice: '' });
      expect(saves).not.toHaveBeenCalled();
      expect(await storedState(library, id)).toEqual(before);
    },
  );

  it('on open, a passing failure leaves the open project as it was', async () => {
    const { library, start, failures, workspace, view } = setup();
    const opened = (await start()).head!;
    const other = await projectWithCheckpoints(library);
    const before = await storedState(library, other);
    failures.set('c', buildTimeoutMessage);
    await expect(workspace.open(other)).rejects.toThrow(buildTimeoutMessage);
    expect(view()).toMatchObject({ head: { id: opened.id }, error: buildTimeoutMessage, switching: false });
    expect(await storedState(library, other)).toEqual(before);
  });
});

describe('saving', () => {
  it('saves each change behind the previous one with the version that one returned', async () => {
    const { start, workspace, view, saves, statuses } = setup();
    const { id } = (await start()).head!;
    workspace.setProject(historyOf(boxDoc('a')));
    await Promise.resolve();
    workspace.setProject((latest) => ({ index: 1, history: [...latest.history, ...historyOf(boxDoc('b')).history] }));
    workspace.rename('Desk lamp');
    await workspace.flush();
    expect(saves.mock.calls.map(([, version, name]) => [version, name])).toEqual([
      [1, 'Untitled project'],
      [2, 'Desk lamp'],
    ]);
    expect(view()).toMatchObject({ head: { id, version: 3, name: 'Desk lamp' } });
    expect(statuses).toEqual(['Saved on this device', 'Saving…', 'Saved on this device']);
    expect(workspace.hasUnsavedChanges()).toBe(false);
  });

  it('a flush while the autosave of the same state is pending starts no second save', async () => {
    const { start, workspace, saves } = setup();
    await start();
    workspace.setProject(historyOf(boxDoc('a')));
    await Promise.resolve();
    await workspace.flush();
    expect(saves).toHaveBeenCalledTimes(1);
  });

  it('a failed save is tried again by the next change, and its success clears the error', async () => {
    const { start, workspace, view, saves } = setup();
    await start();
    saves.mockRejectedValueOnce(new DOMException('full', 'QuotaExceededError'));
    workspace.setProject(historyOf(boxDoc('a')));
    await expect(workspace.flush()).rejects.toThrow('full');
    expect(view()).toMatchObject({
      status: 'Not saved — export a backup',
      error: 'Device storage is full. Your previous save is intact. Export a backup before freeing storage.',
    });
    workspace.setProject(historyOf(boxDoc('b')));
    await workspace.flush();
    expect(saves.mock.calls.map(([, version]) => version)).toEqual([1, 1]);
    expect(view()).toMatchObject({ status: 'Saved on this device', error: '', head: { version: 2 } });
  });

  it('refuses a save after another tab saved, keeps the work, and a copy saves it', async () => {
    const { library, start, workspace, view, saves } = setup();
    const { id } = (await start()).head!;
    workspace.rename('Lamp');
    await workspace.flush();
    const other = historyOf(boxDoc('other tab'));
    await library.saveProject(id, 2, 'Lamp', other);
    saves.mockClear();

    const mine = historyOf(boxDoc('mine'));
    workspace.setProject(mine);
    await expect(workspace.flush()).rejects.toThrow(changed);
    expect(view()).toMatchObject({ error: changed, status: 'Not saved — export a backup', project: mine });
    expect(workspace.hasUnsavedChanges()).toBe(true);

    await expect(workspace.create()).rejects.toThrow(changed);
    expect(view()).toMatchObject({ head: { id }, project: mine, switching: false });

    await workspace.copy();
    expect(view()).toMatchObject({ name: 'Lamp copy', head: { name: 'Lamp copy', version: 1 }, project: mine, error: '' });
    expect((await library.loadProject(id)).project).toEqual(other);
    // The flush before create tried again with the same expected version; the copy saved nothing over it.
    expect(saves.mock.calls.map(([, version]) => version)).toEqual([2, 2]);
  });

  it('a forced open drops the unsaved state and reloads the stored one', async () => {
    const { library, start, workspace, view } = setup();
    const { id } = (await start()).head!;
    const other = historyOf(boxDoc('other tab'));
    await library.saveProject(id, 1, 'Elsewhere', other);
    workspace.setProject(historyOf(boxDoc('mine')));
    await expect(workspace.open(id)).rejects.toThrow(changed);
    await workspace.open(id, true);
    expect(view()).toMatchObject({ name: 'Elsewhere', project: other, status: 'Saved on this device', error: '' });
    expect(workspace.hasUnsavedChanges()).toBe(false);
  });
});

describe('names, switching and copies', () => {
  it('keeps the first 100 characters as typed and stores a blank name as "Untitled project"', async () => {
    const { library, start, workspace, view } = setup();
    const { id } = (await start()).head!;
    workspace.rename('x'.repeat(150));
    expect(view().name).toHaveLength(100);
    workspace.rename('   ');
    await workspace.flush();
    expect(view().name).toBe('   ');
    expect((await library.loadProject(id)).name).toBe('Untitled project');
    await workspace.copy();
    expect(view().name).toBe('Untitled project copy');
  });

  it('creates a project with a history and opens it; a trashed project does not open', async () => {
    const { library, start, workspace, view } = setup();
    const first = (await start()).head!;
    const history = historyOf(boxDoc('a'));
    await workspace.create('Chair', history);
    expect(view()).toMatchObject({ name: 'Chair', project: history, head: { name: 'Chair', version: 1 } });
    const created = view().head!;

    await library.setProjectTrashed(first.id);
    await expect(workspace.open(first.id)).rejects.toThrow('Restore this project from trash before opening it.');
    expect(view()).toMatchObject({ head: { id: created.id }, error: 'Restore this project from trash before opening it.' });
  });
});

describe('onSwitch', () => {
  type Workspace = ReturnType<typeof setup>['workspace'];
  type Library = ReturnType<typeof setup>['library'];

  /** A started workspace with a listener that notes the project shown at each call. */
  async function watched() {
    const context = setup();
    const shownAtCalls: (string | undefined)[] = [];
    context.workspace.onSwitch(() => shownAtCalls.push(context.view().head?.id));
    const first = (await context.start()).head!.id;
    const other = (await context.library.createProject('Other', historyOf(boxDoc('other')))).id;
    return { ...context, first, other, shownAtCalls };
  }

  it.each<[string, (workspace: Workspace, ids: { first: string; other: string }) => Promise<void>, 'new' | 'other' | 'first']>([
    ['a new project', (workspace) => workspace.create(), 'new'],
    ['a project with a history (an opened file, a repaired copy)', (workspace) => workspace.create('Chair', historyOf(boxDoc('a'))), 'new'],
    ['a copy of the open project', (workspace) => workspace.copy(), 'new'],
    ['another stored project', (workspace, ids) => workspace.open(ids.other), 'other'],
    ['the stored state of the open project, forced', (workspace, ids) => workspace.open(ids.first, true), 'first'],
  ])('calls the listener once for %s, with that project already shown', async (_case, act, expected) => {
    const { workspace, view, first, other, shownAtCalls } = await watched();
    await act(workspace, { first, other });
    const shown = view().head!.id;
    if (expected === 'new') expect([first, other]).not.toContain(shown);
    else expect(shown).toBe({ first, other }[expected]);
    expect(shownAtCalls).toEqual([shown]);
  });

  it.each<[string, (workspace: Workspace, ids: { first: string; other: string }, library: Library) => Promise<unknown>]>([
    ['the start', async () => undefined],
    [
      'an open refused because the project is in trash',
      async (workspace, ids, library) => {
        await library.setProjectTrashed(ids.other);
        await workspace.open(ids.other).catch(() => undefined);
      },
    ],
    [
      'a create stopped by a failed save of the open project',
      async (workspace, _ids, library) => {
        vi.spyOn(library, 'saveProject').mockRejectedValueOnce(new Error('disk gone'));
        workspace.setProject(historyOf(boxDoc('unsaved')));
        await workspace.create().catch(() => undefined);
      },
    ],
    ['an edit, a rename and a recovered checkpoint', async (workspace) => {
      workspace.setProject(historyOf(boxDoc('edit')));
      workspace.rename('Renamed');
      await workspace.recover(historyOf(boxDoc('kept')).history[0]!);
    }],
  ])('does not call it for %s', async (_case, act) => {
    const { workspace, library, first, other, shownAtCalls } = await watched();
    await act(workspace, { first, other }, library);
    expect(shownAtCalls).toEqual([]);
  });

  it('stops calling a removed listener', async () => {
    const { workspace, start } = setup();
    const listener = vi.fn();
    workspace.onSwitch(listener)();
    await start();
    await workspace.create();
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('recover', () => {
  const checkpoint: Revision = { ...historyOf(boxDoc('kept')).history[0]!, provider: 'Anthropic · claude', ms: 1200 };
  const recovered = { prompt: 'Recovered save', provider: 'Anthropic · claude', ms: 1200, doc: checkpoint.doc };
  const docs = (count: number) => Array.from({ length: count }, (_, i) => boxDoc(`r${i}`));

  it.each([
    ['drops the oldest revision of a full history', historyOf(...docs(30)), [...historyOf(...docs(30)).history.slice(1)]],
    [
      'drops the redo tail first',
      { ...historyOf(...docs(3)), index: 1 },
      historyOf(...docs(3)).history.slice(0, 2),
    ],
  ])('%s', async (_case, history: ProjectHistory, kept: Revision[]) => {
    const { start, workspace, view } = setup();
    await start();
    workspace.setProject(history);
    await workspace.recover(checkpoint);
    expect(view().project).toEqual({ index: kept.length, history: [...kept, recovered] });
    expect(view().recoveryNotice).toBe('Recovered save. Undo returns to your previous work.');
  });

  it('changes nothing when the revision does not build', async () => {
    const { start, workspace, view, failures } = setup();
    await start();
    failures.set('kept', refusal);
    await expect(workspace.recover(checkpoint)).rejects.toThrow(refusal);
    expect(view()).toMatchObject({ project: emptyHistory(), recoveryNotice: '' });
  });
});

describe('refreshThumbnail', () => {
  const picture = () => new Blob(['webp'], { type: 'image/webp' });
  const thumbnailOf = async (library: ReturnType<typeof testLibrary>['library'], id: string) =>
    (await library.loadProject(id)).thumbnail?.text();

  it('saves pending changes first and stores the picture of the current document', async () => {
    const { library, start, workspace } = setup();
    const { id } = (await start()).head!;
    const history = historyOf(boxDoc('a'));
    workspace.setProject(history);
    await workspace.refreshThumbnail(async () => picture(), doc(history));
    expect(await library.loadProject(id)).toMatchObject({ version: 2, project: history });
    expect(await thumbnailOf(library, id)).toBe('webp');
  });

  it('stores nothing for a document that is no longer current, or after an edit during the capture', async () => {
    const { library, start, workspace } = setup();
    const { id } = (await start()).head!;
    const old = historyOf(boxDoc('old'));
    workspace.setProject(old);
    workspace.setProject(historyOf(boxDoc('new')));
    const capture = vi.fn(async () => picture());
    await workspace.refreshThumbnail(capture, doc(old));
    expect(capture).not.toHaveBeenCalled();

    const current = historyOf(boxDoc('current'));
    workspace.setProject(current);
    await workspace.refreshThumbnail(async () => {
      workspace.rename('Renamed meanwhile');
      return picture();
    }, doc(current));
    await workspace.refreshThumbnail(() => Promise.reject(new Error('Thumbnail unavailable')), doc(current));
    expect(await thumbnailOf(library, id)).toBeUndefined();
  });
});

describe('watchPage', () => {
  /** A stand-in for the page's beforeunload event, whose return value can be set. */
  class Unload extends Event {
    // A plain event's return value has no setter; the page's beforeunload event has one.
    override returnValue = true;
  }

  it('asks before leaving unsaved changes, saves when hidden, and stops listening when removed', async () => {
    const { start, workspace } = setup();
    await start();
    const flush = vi.spyOn(workspace, 'flush');
    const window = new EventTarget();
    const document = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
    const unwatch = watchPage(workspace, { window, document });
    const leave = () => {
      const event = new Unload('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };

    expect(leave()).toBe(false);
    workspace.setProject(historyOf(boxDoc('a')));
    expect(leave()).toBe(true);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(flush).not.toHaveBeenCalled();
    document.visibilityState = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(flush).toHaveBeenCalledTimes(1);
    await flush.mock.results[0]!.value;
    expect(leave()).toBe(false);

    unwatch();
    workspace.setProject(historyOf(boxDoc('b')));
    expect(leave()).toBe(false);
  });
});
