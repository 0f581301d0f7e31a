/**
 * The library's IndexedDB connection and transactions: one shared connection per page,
 * and every operation runs as exactly one transaction that commits wholly or not at all.
 */
import { storageBlockedMessage, storageUnavailableMessage, transactionCanceledMessage } from './messages';

export const databaseName = 'pelmox-library';
export const databaseVersion = 1;

export type LibraryStoreName = 'projects' | 'states' | 'assets' | 'components' | 'meta';
export const libraryStoreNames: readonly LibraryStoreName[] = ['projects', 'states', 'assets', 'components', 'meta'];

/**
 * Index of `assets` keyed by [id, bytes]: the budget check reads an asset's presence and
 * size from it without loading the mesh data and source file of the record.
 */
export const assetSizeIndex = 'sizes';

function createStores(db: IDBDatabase): void {
  for (const name of libraryStoreNames) {
    const store = db.createObjectStore(name, { keyPath: 'id' });
    if (name === 'assets') store.createIndex(assetSizeIndex, ['id', 'bytes']);
  }
}

/** The result of one request; its error fails the caller (and aborts the transaction). */
export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(transactionCanceledMessage));
  });
}

function transactionEnd(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error(transactionCanceledMessage));
  });
}

function beginTransaction(db: IDBDatabase, stores: readonly LibraryStoreName[], mode: IDBTransactionMode): IDBTransaction {
  const durability: IDBTransactionDurability = mode === 'readwrite' ? 'strict' : 'default';
  try {
    return db.transaction([...stores], mode, { durability });
  } catch {
    // Engines without transaction options refuse the argument; open it plainly.
    return db.transaction([...stores], mode);
  }
}

export class LibraryDatabase {
  private opening: Promise<IDBDatabase> | null = null;

  /** `factory` is null where the platform has no IndexedDB. */
  constructor(private readonly factory: IDBFactory | null) {}

  /** The shared connection; every caller awaits the same pending open. */
  open(): Promise<IDBDatabase> {
    if (!this.factory) return Promise.reject(new Error(storageUnavailableMessage));
    this.opening ??= this.connect(this.factory);
    return this.opening;
  }

  private forget(pending: Promise<IDBDatabase>): void {
    if (this.opening === pending) this.opening = null;
  }

  private connect(factory: IDBFactory): Promise<IDBDatabase> {
    let blocked = false;
    const pending = new Promise<IDBDatabase>((resolve, reject) => {
      const request = factory.open(databaseName, databaseVersion);
      request.onupgradeneeded = () => createStores(request.result);
      request.onblocked = () => {
        blocked = true;
        reject(new Error(storageBlockedMessage));
      };
      request.onerror = () => reject(request.error ?? new Error(transactionCanceledMessage));
      request.onsuccess = () => {
        const db = request.result;
        if (blocked) {
          // This page already reported the open as failed; do not hold the database.
          db.close();
          return;
        }
        db.onversionchange = () => {
          db.close();
          this.forget(pending);
        };
        db.onclose = () => this.forget(pending);
        resolve(db);
      };
    });
    // A failed open is tried again by the next operation; a blocked one stays failed until reload.
    pending.catch(() => {
      if (!blocked) this.forget(pending);
    });
    return pending;
  }

  /**
   * Runs `work` in one transaction and returns its result only once the transaction has
   * committed. When the work fails, the transaction is aborted and the work's own error
   * is raised, so nothing of it is stored.
   */
  async transaction<T>(
    stores: readonly LibraryStoreName[],
    mode: IDBTransactionMode,
    work: (transaction: IDBTransaction) => Promise<T>,
  ): Promise<T> {
    const db = await this.open();
    const transaction = beginTransaction(db, stores, mode);
    const ended = transactionEnd(transaction);
    ended.catch(() => undefined);
    let result: T;
    try {
      result = await work(transaction);
    } catch (error) {
      try {
        transaction.abort();
      } catch {
        // Already finished or aborting: the work's error is what the caller needs.
      }
      await ended.catch(() => undefined);
      throw error;
    }
    await ended;
    return result;
  }
}
