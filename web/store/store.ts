/**
 * The project library: projects with their whole histories and recovery checkpoints,
 * imported assets and reusable components, kept in the page's IndexedDB. It never
 * deletes: trash only marks a record, and assets stay once stored.
 */
import {
  cleanProjectName,
  currentRevision,
  emptyHistory,
  normalizeHistory,
  type ProjectHistory,
  type Revision,
  untitledProjectName,
} from '../history/history';
import { collectAssetIds } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import { checkAssetBudget, historyAssetIds, storeAssets, storedAssetSize } from './assets';
import { announceChange, type ChangeChannelConstructor } from './changeNotice';
import { LibraryDatabase, requestResult, type LibraryStoreName } from './database';
import { missingAssetMessage, projectChangedMessage, projectMissingMessage, projectNotFoundMessage } from './messages';
import type {
  AssetRecord,
  Checkpoint,
  ComponentRecord,
  LoadedProject,
  ProjectRecord,
  ProjectState,
  StartedProject,
  StorageEstimate,
} from './records';

export const maxCheckpoints = 10;
export const recoveredProjectName = 'Recovered project';

/** The parts of the web platform the library uses; each is replaceable for tests. */
export interface LibraryPlatform {
  /** Null where the platform has no IndexedDB. */
  indexedDB: IDBFactory | null;
  /** Receives the same-page change event (the window). */
  events: EventTarget | null;
  /** Null where the platform has no broadcast channels. */
  BroadcastChannel: ChangeChannelConstructor | null;
  storage: {
    estimate?: () => Promise<{ usage?: number; quota?: number }>;
    persisted?: () => Promise<boolean>;
  } | null;
  now: () => number;
  randomId: () => string;
}

export function browserPlatform(): LibraryPlatform {
  return {
    indexedDB: globalThis.indexedDB ?? null,
    events: typeof window === 'undefined' ? null : window,
    BroadcastChannel: globalThis.BroadcastChannel ?? null,
    storage: globalThis.navigator?.storage ?? null,
    now: () => Date.now(),
    randomId: () => crypto.randomUUID(),
  };
}

type MetaRecord = { id: 'active'; value: string } | { id: 'legacyImported'; value: true };

/** A project record with its fields in stored order and without absent optional fields. */
function projectRecord(fields: ProjectRecord): ProjectRecord {
  return {
    id: fields.id,
    name: fields.name,
    version: fields.version,
    createdAt: fields.createdAt,
    updatedAt: fields.updatedAt,
    ...(fields.thumbnail !== undefined ? { thumbnail: fields.thumbnail } : {}),
    ...(fields.deletedAt !== undefined ? { deletedAt: fields.deletedAt } : {}),
  };
}

function componentRecord(fields: ComponentRecord): ComponentRecord {
  return {
    id: fields.id,
    name: fields.name,
    doc: fields.doc,
    ...(fields.thumbnail !== undefined ? { thumbnail: fields.thumbnail } : {}),
    createdAt: fields.createdAt,
    ...(fields.deletedAt !== undefined ? { deletedAt: fields.deletedAt } : {}),
  };
}

function loadedProject(record: ProjectRecord, state: ProjectState): LoadedProject {
  return { ...projectRecord(record), project: state.project, checkpoints: state.checkpoints };
}

function newProject(id: string, name: string, time: number, project: ProjectHistory) {
  const record: ProjectRecord = { id, name, version: 1, createdAt: time, updatedAt: time };
  const state: ProjectState = { id, project, checkpoints: [] };
  return { record, state };
}

/**
 * The checkpoint list after a save: the stored current revision goes in front when the
 * saved current document differs from it by JSON text. A stored state that is missing or
 * no longer normalises adds nothing, and never stops the save.
 */
function nextCheckpoints(state: ProjectState | undefined, record: ProjectRecord, saved: ProjectHistory): Checkpoint[] {
  const kept = Array.isArray(state?.checkpoints) ? state.checkpoints.slice(0, maxCheckpoints) : [];
  let previous: Revision | undefined;
  try {
    previous = state && currentRevision(normalizeHistory(state.project));
  } catch {
    return kept;
  }
  if (!previous) return kept;
  const next = currentRevision(saved);
  if (next && JSON.stringify(next.doc) === JSON.stringify(previous.doc)) return kept;
  return [{ at: record.updatedAt, revision: previous }, ...kept].slice(0, maxCheckpoints);
}

export class ProjectLibrary {
  private readonly platform: LibraryPlatform;
  private readonly database: LibraryDatabase;

  constructor(platform: Partial<LibraryPlatform> = {}) {
    this.platform = { ...browserPlatform(), ...platform };
    this.database = new LibraryDatabase(this.platform.indexedDB);
  }

  openLibrary(): Promise<IDBDatabase> {
    return this.database.open();
  }

  libraryTransaction<T>(
    stores: readonly LibraryStoreName[],
    mode: IDBTransactionMode,
    work: (transaction: IDBTransaction) => Promise<T>,
  ): Promise<T> {
    return this.database.transaction(stores, mode, work);
  }

  announceLibraryChange(): void {
    announceChange(this.platform.events, this.platform.BroadcastChannel);
  }

  /** Runs a write and announces it once it has committed; a failed write announces nothing. */
  private async announced<T>(write: Promise<T>): Promise<T> {
    const result = await write;
    this.announceLibraryChange();
    return result;
  }

  /**
   * Stored sizes (`bytes`) of the assets, in the order asked, read from the size index
   * without loading mesh data; fails like `readAssets` when one is missing.
   */
  async readAssetSizes(ids: readonly string[]): Promise<number[]> {
    if (ids.length === 0) return [];
    return this.libraryTransaction(['assets'], 'readonly', async (transaction) => {
      const assets = transaction.objectStore('assets');
      const sizes: number[] = [];
      for (const id of ids) sizes.push(await storedAssetSize(assets, id));
      return sizes;
    });
  }

  async readAssets(ids: readonly string[]): Promise<AssetRecord[]> {
    if (ids.length === 0) return [];
    return this.libraryTransaction(['assets'], 'readonly', async (transaction) => {
      const assets = transaction.objectStore('assets');
      const records: AssetRecord[] = [];
      for (const id of ids) {
        const record = await requestResult<AssetRecord | undefined>(assets.get(id));
        if (!record || record.id !== id) throw new Error(missingAssetMessage);
        records.push(record);
      }
      return records;
    });
  }

  /** Not announced: assets are never listed by other views. */
  writeAssets(records: readonly AssetRecord[]): Promise<void> {
    return this.libraryTransaction(['assets'], 'readwrite', (transaction) =>
      storeAssets(transaction.objectStore('assets'), records),
    );
  }

  /** A trashed project loads like any other; the stored history is returned as stored. */
  loadProject(id: string): Promise<LoadedProject> {
    return this.libraryTransaction(['projects', 'states'], 'readonly', async (transaction) => {
      const record = await requestResult<ProjectRecord | undefined>(transaction.objectStore('projects').get(id));
      const state = await requestResult<ProjectState | undefined>(transaction.objectStore('states').get(id));
      if (!record || !state) throw new Error(projectMissingMessage);
      return loadedProject(record, state);
    });
  }

  /** Every project, trashed ones included, most recently saved first. */
  async listProjects(): Promise<ProjectRecord[]> {
    const records = await this.libraryTransaction(['projects'], 'readonly', (transaction) =>
      requestResult<ProjectRecord[]>(transaction.objectStore('projects').getAll()),
    );
    return records.sort((a, b) => b.updatedAt - a.updatedAt);
  }

  /** Not announced: which project a window opens at start is no list change. */
  async setActiveProject(id: string): Promise<void> {
    await this.libraryTransaction(['meta'], 'readwrite', async (transaction) => {
      const active: MetaRecord = { id: 'active', value: id };
      await requestResult(transaction.objectStore('meta').put(active));
    });
  }

  /** Stores the given assets, the new project and makes it the active one, all or nothing. */
  async createProject(
    name: string,
    history: ProjectHistory = emptyHistory(),
    assets: readonly AssetRecord[] = [],
  ): Promise<LoadedProject> {
    const project = normalizeHistory(history);
    const { record, state } = newProject(this.platform.randomId(), cleanProjectName(name), this.platform.now(), project);
    const write = this.libraryTransaction(['projects', 'states', 'assets', 'meta'], 'readwrite', async (transaction) => {
      const assetStore = transaction.objectStore('assets');
      await storeAssets(assetStore, assets);
      await checkAssetBudget(assetStore, historyAssetIds(project));
      await requestResult(transaction.objectStore('projects').put(record));
      await requestResult(transaction.objectStore('states').put(state));
      const active: MetaRecord = { id: 'active', value: record.id };
      await requestResult(transaction.objectStore('meta').put(active));
    });
    await this.announced(write);
    return loadedProject(record, state);
  }

  /**
   * Picks the project to open at start: the active one unless it is gone or in trash, in
   * which case a fresh empty project is made. A legacy history with revisions is imported
   * once per database (as it is, without the budget check) and becomes active only when
   * no project was.
   */
  async startLibrary(legacy?: ProjectHistory | null): Promise<StartedProject> {
    const time = this.platform.now();
    const write = this.libraryTransaction(['projects', 'states', 'meta'], 'readwrite', async (transaction) => {
      const projects = transaction.objectStore('projects');
      const states = transaction.objectStore('states');
      const meta = transaction.objectStore('meta');
      const active = await requestResult<{ value?: unknown } | undefined>(meta.get('active'));
      let candidate = typeof active?.value === 'string' ? active.value : undefined;

      const legacyCurrent = legacy ? currentRevision(legacy) : undefined;
      if (legacy && legacyCurrent && (await requestResult(meta.count('legacyImported'))) === 0) {
        const docName = legacyCurrent.doc.name?.trim();
        const name = docName ? cleanProjectName(docName) : recoveredProjectName;
        const imported = newProject(this.platform.randomId(), name, time, legacy);
        await requestResult(projects.put(imported.record));
        await requestResult(states.put(imported.state));
        const mark: MetaRecord = { id: 'legacyImported', value: true };
        await requestResult(meta.put(mark));
        candidate ??= imported.record.id;
      }

      let record = candidate === undefined ? undefined : await requestResult<ProjectRecord | undefined>(projects.get(candidate));
      if (!record || record.deletedAt !== undefined) {
        const fresh = newProject(this.platform.randomId(), untitledProjectName, time, emptyHistory());
        await requestResult(projects.put(fresh.record));
        await requestResult(states.put(fresh.state));
        record = fresh.record;
      }
      const chosen: MetaRecord = { id: 'active', value: record.id };
      await requestResult(meta.put(chosen));
      const state = await requestResult<ProjectState | undefined>(states.get(record.id));
      return state ? loadedProject(record, state) : projectRecord(record);
    });
    return this.announced(write);
  }

  /**
   * The only way a project's content changes. Refused unless the stored record is live and
   * at the expected version; keeps a checkpoint of the previously current revision when the
   * current document changes.
   */
  async saveProject(id: string, expectedVersion: number, name: string, history: ProjectHistory): Promise<ProjectRecord> {
    const project = normalizeHistory(history);
    const time = this.platform.now();
    const write = this.libraryTransaction(['projects', 'states', 'assets'], 'readwrite', async (transaction) => {
      const projects = transaction.objectStore('projects');
      const states = transaction.objectStore('states');
      const stored = await requestResult<ProjectRecord | undefined>(projects.get(id));
      if (!stored || stored.deletedAt !== undefined || stored.version !== expectedVersion) {
        throw new Error(projectChangedMessage);
      }
      await checkAssetBudget(transaction.objectStore('assets'), historyAssetIds(project));
      const storedState = await requestResult<ProjectState | undefined>(states.get(id));
      const state: ProjectState = { id, project, checkpoints: nextCheckpoints(storedState, stored, project) };
      const record = projectRecord({
        ...stored,
        name: cleanProjectName(name),
        version: expectedVersion + 1,
        updatedAt: time,
      });
      await requestResult(states.put(state));
      await requestResult(projects.put(record));
      return record;
    });
    return this.announced(write);
  }

  /** Marks a project as trashed, or live again; either way its version rises by one. */
  async setProjectTrashed(id: string, restore = false): Promise<void> {
    const time = this.platform.now();
    const write = this.libraryTransaction(['projects'], 'readwrite', async (transaction) => {
      const projects = transaction.objectStore('projects');
      const stored = await requestResult<ProjectRecord | undefined>(projects.get(id));
      if (!stored) throw new Error(projectNotFoundMessage);
      const record = projectRecord({ ...stored, version: stored.version + 1, deletedAt: restore ? undefined : time });
      await requestResult(projects.put(record));
    });
    await this.announced(write);
  }

  /** Stores the thumbnail only on a live project at the expected version; a mismatch writes nothing. */
  async writeThumbnail(id: string, expectedVersion: number, thumbnail: Blob): Promise<void> {
    const write = this.libraryTransaction(['projects'], 'readwrite', async (transaction) => {
      const projects = transaction.objectStore('projects');
      const stored = await requestResult<ProjectRecord | undefined>(projects.get(id));
      if (!stored || stored.deletedAt !== undefined || stored.version !== expectedVersion) return;
      await requestResult(projects.put(projectRecord({ ...stored, thumbnail })));
    });
    await this.announced(write);
  }

  async listCheckpoints(id: string): Promise<Checkpoint[]> {
    return (await this.loadProject(id)).checkpoints;
  }

  /** Stores or replaces a component; its document is normalised and must fit the asset budget. */
  async putComponent(component: ComponentRecord): Promise<void> {
    const doc = normalizeScene(component.doc);
    const record = componentRecord({ ...component, name: cleanProjectName(component.name), doc });
    const write = this.libraryTransaction(['components', 'assets'], 'readwrite', async (transaction) => {
      await checkAssetBudget(transaction.objectStore('assets'), collectAssetIds(doc));
      await requestResult(transaction.objectStore('components').put(record));
    });
    await this.announced(write);
  }

  /** Every component, trashed ones included, newest first. */
  async listComponents(): Promise<ComponentRecord[]> {
    const records = await this.libraryTransaction(['components'], 'readonly', (transaction) =>
      requestResult<ComponentRecord[]>(transaction.objectStore('components').getAll()),
    );
    return records.sort((a, b) => b.createdAt - a.createdAt);
  }

  /** Marks a component as trashed, or live again; an unknown id is ignored. */
  async setComponentTrashed(id: string, restore = false): Promise<void> {
    const time = this.platform.now();
    const write = this.libraryTransaction(['components'], 'readwrite', async (transaction) => {
      const components = transaction.objectStore('components');
      const stored = await requestResult<ComponentRecord | undefined>(components.get(id));
      if (!stored) return;
      await requestResult(components.put(componentRecord({ ...stored, deletedAt: restore ? undefined : time })));
    });
    await this.announced(write);
  }

  async storageEstimate(): Promise<StorageEstimate> {
    const storage = this.platform.storage;
    const estimate = storage?.estimate ? await storage.estimate() : {};
    const persistent = storage?.persisted ? await storage.persisted() : false;
    return { usage: estimate.usage ?? 0, quota: estimate.quota ?? 0, persistent };
  }
}

let shared: ProjectLibrary | undefined;

/** The page's one library over the platform's IndexedDB, made on first use. */
export function projectLibrary(): ProjectLibrary {
  return (shared ??= new ProjectLibrary());
}

export const openLibrary = () => projectLibrary().openLibrary();
export const libraryTransaction: ProjectLibrary['libraryTransaction'] = (stores, mode, work) =>
  projectLibrary().libraryTransaction(stores, mode, work);
export const announceLibraryChange = () => projectLibrary().announceLibraryChange();
export const readAssets = (ids: readonly string[]) => projectLibrary().readAssets(ids);
export const readAssetSizes = (ids: readonly string[]) => projectLibrary().readAssetSizes(ids);
export const writeAssets = (records: readonly AssetRecord[]) => projectLibrary().writeAssets(records);
export const loadProject = (id: string) => projectLibrary().loadProject(id);
export const listProjects = () => projectLibrary().listProjects();
export const setActiveProject = (id: string) => projectLibrary().setActiveProject(id);
export const createProject = (name: string, history?: ProjectHistory, assets?: readonly AssetRecord[]) =>
  projectLibrary().createProject(name, history, assets);
export const startLibrary = (legacy?: ProjectHistory | null) => projectLibrary().startLibrary(legacy);
export const saveProject = (id: string, expectedVersion: number, name: string, history: ProjectHistory) =>
  projectLibrary().saveProject(id, expectedVersion, name, history);
export const setProjectTrashed = (id: string, restore?: boolean) => projectLibrary().setProjectTrashed(id, restore);
export const writeThumbnail = (id: string, expectedVersion: number, thumbnail: Blob) =>
  projectLibrary().writeThumbnail(id, expectedVersion, thumbnail);
export const listCheckpoints = (id: string) => projectLibrary().listCheckpoints(id);
export const putComponent = (component: ComponentRecord) => projectLibrary().putComponent(component);
export const listComponents = () => projectLibrary().listComponents();
export const setComponentTrashed = (id: string, restore?: boolean) => projectLibrary().setComponentTrashed(id, restore);
export const storageEstimate = () => projectLibrary().storageEstimate();
