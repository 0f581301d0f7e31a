import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { requestResult } from './database';
import { ProjectLibrary } from './store';

const unavailable = 'Device storage is unavailable. Export a project file to keep your work.';
const blocked = 'Close other Pelmox tabs to finish updating device storage.';

function openAt(factory: IDBFactory, version: number): Promise<IDBDatabase> {
  return requestResult(factory.open('pelmox-library', version));
}

describe('opening the library', () => {
  it('fails every operation without IndexedDB, except reading no assets', async () => {
    const library = new ProjectLibrary({ indexedDB: null });
    await expect(library.listProjects()).rejects.toThrow(unavailable);
    await expect(library.saveProject('p', 1, 'P', { index: -1, history: [] })).rejects.toThrow(unavailable);
    await expect(library.readAssets([])).resolves.toEqual([]);
  });

  it('creates the five stores at version 1 and opens once for overlapping operations', async () => {
    const factory = new IDBFactory();
    const open = vi.spyOn(factory, 'open');
    const library = new ProjectLibrary({ indexedDB: factory, events: null, BroadcastChannel: null });
    await Promise.all([library.listProjects(), library.listComponents(), library.startLibrary()]);
    expect(open).toHaveBeenCalledTimes(1);
    const db = await library.openLibrary();
    expect(db.version).toBe(1);
    expect([...db.objectStoreNames].sort()).toEqual(['assets', 'components', 'meta', 'projects', 'states']);
  });

  it('reports an open error and opens again on the next operation', async () => {
    const factory = new IDBFactory();
    (await openAt(factory, 2)).close();
    const library = new ProjectLibrary({ indexedDB: factory });
    await expect(library.listProjects()).rejects.toMatchObject({ name: 'VersionError' });
    await requestResult(factory.deleteDatabase('pelmox-library'));
    await expect(library.listProjects()).resolves.toEqual([]);
  });

  it('stays failed after a blocked open', async () => {
    const request = {} as IDBOpenDBRequest;
    const factory = { open: vi.fn(() => request) } as unknown as IDBFactory;
    const library = new ProjectLibrary({ indexedDB: factory });
    const first = library.listProjects();
    request.onblocked?.call(request, new Event('blocked') as IDBVersionChangeEvent);
    await expect(first).rejects.toThrow(blocked);
    await expect(library.listComponents()).rejects.toThrow(blocked);
    expect(factory.open).toHaveBeenCalledTimes(1);
  });

  it('gives way to an upgrade by another page and opens again afterwards', async () => {
    const factory = new IDBFactory();
    const library = new ProjectLibrary({ indexedDB: factory });
    await library.listProjects();
    const newer = await openAt(factory, 2);
    expect(newer.version).toBe(2);
    newer.close();
    await expect(library.listProjects()).rejects.toMatchObject({ name: 'VersionError' });
  });
});

describe('libraryTransaction', () => {
  it('asks for strict durability on writes and retries without options where they are refused', async () => {
    const library = new ProjectLibrary({ indexedDB: new IDBFactory() });
    const db = await library.openLibrary();
    const transaction = vi.spyOn(db, 'transaction');
    await library.setActiveProject('a');
    expect(transaction).toHaveBeenLastCalledWith(['meta'], 'readwrite', { durability: 'strict' });
    await library.listProjects();
    expect(transaction).toHaveBeenLastCalledWith(['projects'], 'readonly', { durability: 'default' });

    transaction.mockImplementationOnce(() => {
      throw new TypeError('options not supported');
    });
    await library.setActiveProject('b');
    expect(transaction).toHaveBeenLastCalledWith(['meta'], 'readwrite');
  });

  it('undoes the writes of failed work and raises the work’s own error', async () => {
    const library = new ProjectLibrary({ indexedDB: new IDBFactory() });
    const work = library.libraryTransaction(['meta'], 'readwrite', async (transaction) => {
      await requestResult(transaction.objectStore('meta').put({ id: 'active', value: 'x' }));
      throw new Error('Nothing fits.');
    });
    await expect(work).rejects.toThrow('Nothing fits.');
    const stored = await library.libraryTransaction(['meta'], 'readonly', (transaction) =>
      requestResult(transaction.objectStore('meta').getAll()),
    );
    expect(stored).toEqual([]);
  });

  it('reports a transaction aborted without an error as canceled', async () => {
    const library = new ProjectLibrary({ indexedDB: new IDBFactory() });
    const work = library.libraryTransaction(['meta'], 'readwrite', async (transaction) => {
      await requestResult(transaction.objectStore('meta').put({ id: 'active', value: 'x' }));
      transaction.abort();
      return 'done';
    });
    await expect(work).rejects.toThrow('Storage transaction was canceled.');
  });
});

describe('storageEstimate', () => {
  it.each([
    ['no storage manager', null, { usage: 0, quota: 0, persistent: false }],
    ['an estimate only', { estimate: async () => ({ usage: 5 }) }, { usage: 5, quota: 0, persistent: false }],
    [
      'a full storage manager',
      { estimate: async () => ({ usage: 5, quota: 100 }), persisted: async () => true },
      { usage: 5, quota: 100, persistent: true },
    ],
  ])('answers with %s', async (_, storage, estimate) => {
    await expect(new ProjectLibrary({ storage }).storageEstimate()).resolves.toEqual(estimate);
  });
});
