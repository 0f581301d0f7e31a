import { IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { emptyHistory } from '../history/history';
import { requestResult } from './database';
import { asset, assetId, boxDoc, historyOf, meshDoc, testLibrary } from './testLibrary';

const changed = 'This project changed in another tab. Reopen it or save your work as a new project copy.';
const missingAsset = 'An imported asset is missing. Open a .pelmox package that includes its assets.';
const overBudget = 'This project exceeds the 200 MB asset budget. Split it into smaller projects.';
const budget = 209_715_200;

describe('startLibrary', () => {
  it('creates one untitled project on an empty database and returns it again later', async () => {
    const { library } = testLibrary();
    const first = await library.startLibrary();
    expect(first).toEqual({
      id: 'project-1',
      name: 'Untitled project',
      version: 1,
      createdAt: 1000,
      updatedAt: 1000,
      project: emptyHistory(),
      checkpoints: [],
    });
    expect(await library.startLibrary()).toEqual(first);
    expect(await library.listProjects()).toHaveLength(1);
  });

  it('replaces an active project in trash by a fresh one and leaves the trashed one alone', async () => {
    const { library } = testLibrary();
    const trashed = await library.createProject('Old', historyOf(boxDoc('old')));
    await library.setProjectTrashed(trashed.id);
    const opened = await library.startLibrary();
    expect(opened.id).not.toBe(trashed.id);
    expect(opened).toMatchObject({ name: 'Untitled project', version: 1, project: emptyHistory() });
    expect(await library.loadProject(trashed.id)).toMatchObject({ version: 2, deletedAt: 1000, project: trashed.project });
    expect((await library.startLibrary()).id).toBe(opened.id);
  });

  it('imports a legacy history once, named after its current document', async () => {
    const { library } = testLibrary();
    const legacy = historyOf(boxDoc('first'), boxDoc('  Robot arm  '));
    const imported = await library.startLibrary(legacy);
    expect(imported).toMatchObject({ name: 'Robot arm', version: 1, project: legacy, checkpoints: [] });
    expect((await library.startLibrary(legacy)).id).toBe(imported.id);
    expect(await library.listProjects()).toHaveLength(1);
  });

  it('imports an unnamed legacy history as "Recovered project" without taking over the active project', async () => {
    const { library } = testLibrary();
    const active = await library.createProject('Current');
    const opened = await library.startLibrary(historyOf({ version: 3, nodes: [{ id: 'p', type: 'box' }] }));
    expect(opened.id).toBe(active.id);
    expect((await library.listProjects()).map((p) => p.name).sort()).toEqual(['Current', 'Recovered project']);
  });

  it('imports nothing from an empty legacy history', async () => {
    const { library } = testLibrary();
    await library.startLibrary(emptyHistory());
    await library.startLibrary(historyOf(boxDoc('later')));
    expect((await library.listProjects()).map((p) => p.name).sort()).toEqual(['Untitled project', 'later']);
  });
});

describe('saveProject', () => {
  it('raises the version by one, stamps the time and keeps creation time and thumbnail', async () => {
    const { library, advance } = testLibrary();
    const created = await library.createProject('Lamp');
    const thumbnail = new Blob(['webp'], { type: 'image/webp' });
    await library.writeThumbnail(created.id, 1, thumbnail);
    advance(500);
    const saved = await library.saveProject(created.id, 1, '  Desk lamp ', historyOf(boxDoc('a')));
    expect(saved).toMatchObject({ id: created.id, name: 'Desk lamp', version: 2, createdAt: 1000, updatedAt: 1500 });
    expect(await saved.thumbnail?.text()).toBe('webp');
    expect(await library.saveProject(created.id, 2, '', historyOf(boxDoc('a')))).toMatchObject({
      name: 'Untitled project',
      version: 3,
    });
  });

  it.each([
    ['a stale version', async (id: string) => ({ id, version: 1 })],
    ['a trashed project', async (id: string, trash: () => Promise<void>) => (await trash(), { id, version: 3 })],
    ['an unknown id', async () => ({ id: 'nobody', version: 2 })],
  ])('refuses %s and keeps the stored project as it was', async (_, target) => {
    const { library } = testLibrary();
    const created = await library.createProject('Cup', historyOf(boxDoc('a')));
    await library.saveProject(created.id, 1, 'Cup', historyOf(boxDoc('a'), boxDoc('b')));
    const { id, version } = await target(created.id, () => library.setProjectTrashed(created.id));
    const before = await library.loadProject(created.id);
    await expect(library.saveProject(id, version, 'Other', historyOf(boxDoc('c')))).rejects.toThrow(changed);
    expect(await library.loadProject(created.id)).toEqual(before);
  });

  it('refuses an invalid history before writing anything', async () => {
    const { library } = testLibrary();
    const created = await library.createProject('Cup', historyOf(boxDoc('a')));
    const invalid = { index: 3, history: historyOf(boxDoc('b')).history };
    await expect(library.saveProject(created.id, 1, 'Cup', invalid)).rejects.toThrow('Invalid project revision.');
    expect(await library.loadProject(created.id)).toEqual(created);
  });

  it('checkpoints the stored current revision only when the current document text changes', async () => {
    const { library, advance } = testLibrary();
    const created = await library.createProject('Cup');
    const two = historyOf(boxDoc('a'), boxDoc('b'));
    advance(10);
    const first = await library.saveProject(created.id, 1, 'Cup', two);
    expect(await library.listCheckpoints(created.id)).toEqual([]);

    advance(10);
    const renamed = await library.saveProject(created.id, first.version, 'Mug', two);
    expect(await library.listCheckpoints(created.id)).toEqual([]);

    advance(10);
    await library.saveProject(created.id, renamed.version, 'Mug', { ...two, index: 0 });
    expect(await library.listCheckpoints(created.id)).toEqual([{ at: renamed.updatedAt, revision: two.history[1] }]);
  });

  it('keeps the newest 10 checkpoints, newest first', async () => {
    const { library, advance } = testLibrary();
    const created = await library.createProject('Cup', historyOf(boxDoc('v0')));
    let version = created.version;
    for (let i = 1; i <= 11; i += 1) {
      advance(1);
      version = (await library.saveProject(created.id, version, 'Cup', historyOf(boxDoc(`v${i}`)))).version;
    }
    const checkpoints = await library.listCheckpoints(created.id);
    expect(checkpoints.map((c) => c.revision.doc.name)).toEqual(['v10', 'v9', 'v8', 'v7', 'v6', 'v5', 'v4', 'v3', 'v2', 'v1']);
    expect(checkpoints[0]?.at).toBeGreaterThan(checkpoints[1]?.at ?? Infinity);
  });

  it('still saves, without a checkpoint, over a stored history that no longer normalises', async () => {
    const { library } = testLibrary();
    const created = await library.createProject('Cup', historyOf(boxDoc('a')));
    await library.libraryTransaction(['states'], 'readwrite', (transaction) =>
      requestResult(transaction.objectStore('states').put({ id: created.id, project: { history: 'lost' }, checkpoints: [] })),
    );
    await library.saveProject(created.id, 1, 'Cup', historyOf(boxDoc('b')));
    expect(await library.loadProject(created.id)).toMatchObject({ project: historyOf(boxDoc('b')), checkpoints: [] });
  });
});

describe('asset budget', () => {
  const a = assetId('a');
  const b = assetId('b');

  it.each([
    ['exactly the budget', budget / 2, budget / 2, null],
    ['one byte more', budget / 2, budget / 2 + 1, overBudget],
    ['a size that is not a number', 1, Number.NaN, overBudget],
  ])('counts each distinct asset of the whole history once: %s', async (_, sizeA, sizeB, failure) => {
    const { library } = testLibrary();
    await library.writeAssets([asset(a, sizeA), asset(b, sizeB)]);
    const created = await library.createProject('Cup');
    const history = historyOf(meshDoc(a), meshDoc(a, b), meshDoc(b, a));
    const save = library.saveProject(created.id, 1, 'Cup', history);
    if (failure) await expect(save).rejects.toThrow(failure);
    else await expect(save).resolves.toMatchObject({ version: 2 });
  });

  it('refuses a history whose asset is not stored, even in an old revision', async () => {
    const { library } = testLibrary();
    await library.writeAssets([asset(a, 10)]);
    const created = await library.createProject('Cup');
    await expect(library.saveProject(created.id, 1, 'Cup', historyOf(meshDoc(b), meshDoc(a)))).rejects.toThrow(missingAsset);
    expect(await library.loadProject(created.id)).toEqual(created);
  });

  it('rolls back the assets a refused createProject stored', async () => {
    const { library } = testLibrary();
    const active = await library.startLibrary();
    await expect(library.createProject('Big', historyOf(meshDoc(a, b)), [asset(a, 10)])).rejects.toThrow(missingAsset);
    await expect(library.createProject('Big', historyOf(meshDoc(a)), [asset(a, budget + 1)])).rejects.toThrow(overBudget);
    await expect(library.readAssets([a])).rejects.toThrow(missingAsset);
    expect(await library.listProjects()).toHaveLength(1);
    expect((await library.startLibrary()).id).toBe(active.id);
  });

  it('creates a project with its new assets and makes it active', async () => {
    const { library } = testLibrary();
    await library.startLibrary();
    const created = await library.createProject('Bolt', historyOf(meshDoc(a)), [asset(a, 10)]);
    expect((await library.readAssets([a]))[0]?.bytes).toBe(10);
    expect((await library.startLibrary()).id).toBe(created.id);
  });

  it('applies the budget to a component document', async () => {
    const { library } = testLibrary();
    const component = { id: 'c1', name: 'Wheel', doc: meshDoc(a) as never, createdAt: 5 };
    await expect(library.putComponent(component)).rejects.toThrow(missingAsset);
    await library.writeAssets([asset(a, budget + 1)]);
    await expect(library.putComponent(component)).rejects.toThrow(overBudget);
    expect(await library.listComponents()).toEqual([]);
  });
});

describe('assets', () => {
  const a = assetId('a');
  const b = assetId('b');

  it.each([
    ['an equal material version', 1, 1, 'asset 1', 10],
    ['a missing stored version against 1', undefined, 1, 'asset 1', 20],
    ['a greater material version', 1, 2, 'asset 2', 20],
  ])('replaces a stored asset only for a newer material version: %s', async (_, storedVersion, newVersion, name, bytes) => {
    const { library } = testLibrary();
    const stored = asset(a, 10);
    if (storedVersion === undefined) delete (stored as { materialVersion?: number }).materialVersion;
    await library.writeAssets([stored]);
    await library.writeAssets([asset(a, 20, newVersion)]);
    const [record] = await library.readAssets([a]);
    expect(record).toMatchObject({ name, bytes });
    expect(await record?.source.text()).toBe(`source of ${bytes}`);
  });

  it('reads assets in the asked order and refuses a missing one', async () => {
    const { library } = testLibrary();
    await library.writeAssets([asset(a, 1), asset(b, 2)]);
    expect((await library.readAssets([b, a])).map((r) => r.bytes)).toEqual([2, 1]);
    expect((await library.readAssets([b, a]))[0]?.primitives[0]?.positions).toBeInstanceOf(Float32Array);
    await expect(library.readAssets([a, assetId('c')])).rejects.toThrow(missingAsset);
  });

  it('reads stored sizes in the asked order and refuses a missing asset', async () => {
    const { library } = testLibrary();
    await library.writeAssets([asset(a, 7), asset(b, 9)]);
    expect(await library.readAssetSizes([b, a])).toEqual([9, 7]);
    await expect(library.readAssetSizes([assetId('c')])).rejects.toThrow(missingAsset);
  });
});

describe('trash and restore', () => {
  it('raises the version by two in total, removes the mark and leaves the state alone', async () => {
    const { library, advance } = testLibrary();
    const created = await library.createProject('Cup', historyOf(boxDoc('a')));
    advance(5);
    await library.setProjectTrashed(created.id);
    expect(await library.loadProject(created.id)).toMatchObject({ version: 2, deletedAt: 1005 });
    await library.setProjectTrashed(created.id, true);
    const restored = await library.loadProject(created.id);
    expect(restored).toEqual({ ...created, version: 3 });
    expect('deletedAt' in restored).toBe(false);
    await expect(library.setProjectTrashed('nobody')).rejects.toThrow('Project not found.');
  });

  it('writes a thumbnail only on a live project at the expected version, keeping version and time', async () => {
    const { library } = testLibrary();
    const created = await library.createProject('Cup');
    await library.writeThumbnail(created.id, 2, new Blob(['stale']));
    expect((await library.loadProject(created.id)).thumbnail).toBeUndefined();
    await library.writeThumbnail(created.id, 1, new Blob(['fresh']));
    const withThumbnail = await library.loadProject(created.id);
    expect(withThumbnail).toMatchObject({ version: 1, updatedAt: created.updatedAt });
    expect(await withThumbnail.thumbnail?.text()).toBe('fresh');
    await library.setProjectTrashed(created.id);
    await library.writeThumbnail(created.id, 2, new Blob(['trashed']));
    expect(await (await library.loadProject(created.id)).thumbnail?.text()).toBe('fresh');
  });

  it('lists projects by last save and components by creation, trashed ones included', async () => {
    const { library, advance } = testLibrary();
    const first = await library.createProject('First');
    advance(1);
    await library.createProject('Second');
    advance(1);
    await library.saveProject(first.id, 1, 'First', emptyHistory());
    await library.setProjectTrashed(first.id);
    expect((await library.listProjects()).map((p) => p.name)).toEqual(['First', 'Second']);

    await library.putComponent({ id: 'old', name: ' Wheel ', doc: boxDoc('w') as never, createdAt: 1 });
    await library.putComponent({ id: 'new', name: '', doc: boxDoc('x') as never, createdAt: 2 });
    await library.setComponentTrashed('old');
    await library.setComponentTrashed('unknown');
    const components = await library.listComponents();
    expect(components.map((c) => [c.id, c.name, c.deletedAt])).toEqual([
      ['new', 'Untitled project', undefined],
      ['old', 'Wheel', 1002],
    ]);
    expect(components[0]?.doc).toMatchObject({ units: 'm', nodes: [{ id: 'part', hidden: false, locked: false }] });
    await library.setComponentTrashed('old', true);
    expect((await library.listComponents())[1]).not.toHaveProperty('deletedAt');
  });
});

describe('change notices', () => {
  const a = assetId('a');
  type Library = ReturnType<typeof testLibrary>['library'];
  const operations: Array<[string, (library: Library, id: string) => Promise<unknown>, number]> = [
    ['createProject', (library) => library.createProject('New'), 1],
    ['startLibrary', (library) => library.startLibrary(), 1],
    ['saveProject', (library, id) => library.saveProject(id, 1, 'Saved', emptyHistory()), 1],
    ['setProjectTrashed', (library, id) => library.setProjectTrashed(id), 1],
    ['restore', (library, id) => library.setProjectTrashed(id, true), 1],
    ['writeThumbnail with a stale version', (library, id) => library.writeThumbnail(id, 9, new Blob(['x'])), 1],
    ['putComponent', (library) => library.putComponent({ id: 'c', name: 'C', doc: boxDoc('c') as never, createdAt: 1 }), 1],
    ['setComponentTrashed of an unknown id', (library) => library.setComponentTrashed('unknown'), 1],
    ['writeAssets', (library) => library.writeAssets([asset(a, 1)]), 0],
    ['setActiveProject', (library, id) => library.setActiveProject(id), 0],
    ['reads', (library, id) => Promise.all([library.loadProject(id), library.listProjects(), library.listComponents()]), 0],
    ['a refused save', (library, id) => library.saveProject(id, 2, 'Saved', emptyHistory()).catch(() => 0), 0],
    ['a refused trash', (library) => library.setProjectTrashed('nobody').catch(() => 0), 0],
    ['a refused component', (library) => library.putComponent({ id: 'c', name: 'C', doc: meshDoc(a) as never, createdAt: 1 }).catch(() => 0), 0],
  ];

  it.each(operations)('%s announces %i change(s) on both signals', async (_, operation, count) => {
    const { library, takeNotices } = testLibrary();
    const { id } = await library.createProject('Cup');
    takeNotices();
    await operation(library, id);
    expect(takeNotices()).toEqual({ events: count, messages: Array(count).fill('pelmox-library: changed') });
  });

  it('reports a stored save as saved even when the channel fails', async () => {
    class BrokenChannel {
      postMessage(): void {
        throw new Error('channel closed');
      }
      close() {}
    }
    const { library, takeNotices } = testLibrary({ BroadcastChannel: BrokenChannel });
    const { id } = await library.createProject('Cup');
    const saved = await library.saveProject(id, 1, 'Cup', historyOf(boxDoc('a')));
    await expect(library.saveProject(id, saved.version, 'Cup', historyOf(boxDoc('b')))).resolves.toMatchObject({ version: 3 });
    expect(takeNotices().events).toBe(3);
  });
});

/** Everything the database holds, store by store. */
async function snapshot(library: ReturnType<typeof testLibrary>['library']) {
  const stores = ['projects', 'states', 'assets', 'components', 'meta'] as const;
  return library.libraryTransaction(stores, 'readonly', async (transaction) => {
    const contents = new Map<string, unknown[]>();
    for (const name of stores) contents.set(name, await requestResult(transaction.objectStore(name).getAll()));
    return contents;
  });
}

/**
 * Makes the next transaction that writes `storeName` end as a full disk does at commit:
 * aborted with a QuotaExceededError and every write of it undone. The in-memory engine
 * has no storage limit, so this uses its internal abort.
 */
function diskFullAfterWriting(storeName: string) {
  const put = FakeObjectStore.prototype.put;
  const spy = vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementation(function (
    this: IDBObjectStore,
    value: unknown,
    key?: IDBValidKey,
  ) {
    const request = put.call(this, value, key);
    if (this.name === storeName) {
      spy.mockRestore();
      const transaction = this.transaction as IDBTransaction & { _abort(errorName: string): void };
      request.addEventListener('success', () => transaction._abort('QuotaExceededError'));
    }
    return request;
  });
}

describe('a full disk', () => {
  const a = assetId('a');
  type Library = ReturnType<typeof testLibrary>['library'];
  it.each<[string, string, (library: Library, id: string) => Promise<unknown>]>([
    ['saveProject', 'projects', (library, id) => library.saveProject(id, 2, 'Cup', historyOf(boxDoc('b'), meshDoc(a)))],
    ['createProject', 'meta', (library) => library.createProject('New', historyOf(meshDoc(a, assetId('b'))), [asset(assetId('b'), 1)])],
    ['setProjectTrashed', 'projects', (library, id) => library.setProjectTrashed(id)],
    ['putComponent', 'components', (library) => library.putComponent({ id: 'c', name: 'C', doc: meshDoc(a) as never, createdAt: 1 })],
  ])('fails %s with the platform error and keeps every stored record', async (_, storeName, operation) => {
    const { library, takeNotices } = testLibrary();
    await library.writeAssets([asset(a, 5)]);
    const { id } = await library.createProject('Cup', historyOf(boxDoc('a')));
    await library.saveProject(id, 1, 'Cup', historyOf(boxDoc('a'), boxDoc('b')));
    const before = await snapshot(library);
    takeNotices();

    diskFullAfterWriting(storeName);
    await expect(operation(library, id)).rejects.toMatchObject({ name: 'QuotaExceededError' });
    expect(await snapshot(library)).toEqual(before);
    expect(takeNotices().events).toBe(0);
    await expect(library.saveProject(id, 2, 'Cup', historyOf(boxDoc('c')))).resolves.toMatchObject({ version: 3 });
  });
});
