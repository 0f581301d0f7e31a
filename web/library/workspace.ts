/**
 * The controller of the one open project: its history and name in memory, the start with
 * the legacy import and recovery, autosave through one serial chain of version-checked
 * saves, switching projects, checkpoint recovery and thumbnails. Free of React so that
 * every rule runs under test; `useProjectWorkspace` renders it.
 */
import { appendRevision, checkBuildable } from '../editing/commitPath';
import {
  cleanProjectName,
  currentRevision,
  emptyHistory,
  maxProjectNameLength,
  untitledProjectName,
  type ProjectHistory,
  type Revision,
} from '../history/history';
import type { BuiltModel } from '../geometry/build';
import type { SceneDocument } from '../scene/types';
import { friendlyError } from '../platform/friendlyError';
import { readLegacyHistory, removeLegacyHistory, type SettingsStorage } from './legacyProject';
import type { AssetRecord, ProjectRecord } from '../store/records';
import { loadWithRecovery } from './recovery';
import type { ProjectLibrary } from '../store/store';

export const loadingStatus = 'Loading projects…';
export const savedStatus = 'Saved on this device';
export const savingStatus = 'Saving…';
export const savingRecoveredStatus = 'Saving recovered project…';
export const notSavedStatus = 'Not saved — export a backup';
export const unavailableStatus = 'Device recovery unavailable';

export const checkpointRecoveryNotice =
  'Recovered an earlier saved version because the latest project could not be loaded. Export a backup of this recovered project.';
export const recoveredSaveNotice = 'Recovered save. Undo returns to your previous work.';
export const recoveredSavePrompt = 'Recovered save';
export const trashedProjectMessage = 'Restore this project from trash before opening it.';
export const storageFullMessage =
  'Device storage is full. Your previous save is intact. Export a backup before freeing storage.';

/** The sentence shown for a failed storage operation. */
export function storageErrorText(error: unknown): string {
  if ((error as { name?: unknown } | null)?.name === 'QuotaExceededError') return storageFullMessage;
  return friendlyError(error);
}

export type WorkspaceLibrary = Pick<
  ProjectLibrary,
  'startLibrary' | 'loadProject' | 'setActiveProject' | 'createProject' | 'saveProject' | 'writeThumbnail'
>;

export interface WorkspaceDependencies {
  library: WorkspaceLibrary;
  /** Builds a document in the build worker; the workspace frees each model at once. */
  build: (doc: SceneDocument) => Promise<BuiltModel>;
  /** The page's settings storage, which may hold the legacy project. */
  storage: SettingsStorage;
}

/** What the studio renders of the workspace. */
export interface WorkspaceView {
  /** The open history as last set. */
  project: ProjectHistory;
  /** The project name as typed. */
  name: string;
  /** The open project's stored record (a `LoadedProject` when just opened); null until the start has opened one. */
  head: ProjectRecord | null;
  ready: boolean;
  switching: boolean;
  status: string;
  error: string;
  recoveryNotice: string;
}

export type HistoryUpdate = ProjectHistory | ((latest: ProjectHistory) => ProjectHistory);
/** Takes the picture of the model as shown (a WebP Blob). */
export type ThumbnailCapture = () => Promise<Blob>;

export interface WorkspaceOperations {
  /** Replaces the history; an updater receives the latest history, not the last rendered one. */
  setProject(update: HistoryUpdate): void;
  rename(text: string): void;
  /** Resolves once the latest state is saved; fails with the failure of that save or of the last queued one. */
  flush(): Promise<void>;
  /** Opens a stored project; `force` skips saving the open one (its unsaved state is dropped). */
  open(id: string, force?: boolean): Promise<void>;
  create(name?: string, history?: ProjectHistory, assets?: readonly AssetRecord[]): Promise<void>;
  /** Saves the in-memory state as a new project and opens it; the way out of a version conflict. */
  copy(): Promise<void>;
  /** Appends a checkpoint's revision as the new current one. */
  recover(revision: Revision): Promise<void>;
  /** Stores a picture of `doc` when it is still the current document; failures are ignored. */
  refreshThumbnail(capture: ThumbnailCapture, doc: SceneDocument): Promise<void>;
  /**
   * Calls `listener` each time `open`, `create` or `copy` has put another project in place of the
   * open one, at once after it is shown (not for the project the start opens); returns the removal.
   */
  onSwitch(listener: () => void): () => void;
}

export type ProjectWorkspace = WorkspaceView & WorkspaceOperations;

export interface WorkspaceController extends WorkspaceOperations {
  getView(): WorkspaceView;
  subscribe(listener: () => void): () => void;
  /** Called at mount: starts the one load of the page; the returned detach stops a later start from adopting. */
  attach(): () => void;
  hasUnsavedChanges(): boolean;
}

/** The newest state, ahead of rendering; replaced as a whole on every change. */
interface LatestState {
  /** Empty until a project is open. */
  projectId: string;
  history: ProjectHistory;
  name: string;
}

/** A project ready to be shown: its record, the history to show and whether that came from a checkpoint. */
interface OpenedProject {
  record: ProjectRecord;
  history: ProjectHistory;
  recovered: boolean;
}

interface PendingSave {
  state: LatestState;
  promise: Promise<void>;
}

const sameState = (a: LatestState, b: LatestState) =>
  a.projectId === b.projectId && a.history === b.history && a.name === b.name;

export function createProjectWorkspace({ library, build, storage }: WorkspaceDependencies): WorkspaceController {
  const testBuild = (doc: SceneDocument) => checkBuildable(build, doc);
  const listeners = new Set<() => void>();
  const switchListeners = new Set<() => void>();
  let view: WorkspaceView = {
    project: emptyHistory(),
    name: untitledProjectName,
    head: null,
    ready: false,
    switching: false,
    status: loadingStatus,
    error: '',
    recoveryNotice: '',
  };
  let latest: LatestState = { projectId: '', history: view.project, name: view.name };
  /** The version this page last loaded or saved, per project id. */
  const expectedVersions = new Map<string, number>();
  let unsaved = false;
  /** The open project came from a checkpoint and has not been saved since. */
  let recoveryUnsaved = false;
  let chain: Promise<void> = Promise.resolve();
  let pending: PendingSave | null = null;
  let started = false;
  let mounted = false;
  let autosaveQueued = false;

  function show(change: Partial<WorkspaceView>): void {
    view = { ...view, ...change };
    for (const listener of listeners) listener();
  }

  /**
   * Saves the latest state behind every earlier save of this page, with the version the
   * previous save returned. An identical state already queued is not saved again.
   */
  function save(): Promise<void> {
    const state = latest;
    const id = state.projectId;
    if (!id) return Promise.resolve();
    if (pending && sameState(pending.state, state)) return pending.promise;
    show({ status: recoveryUnsaved ? savingRecoveredStatus : savingStatus });
    const attempt = async (): Promise<void> => {
      try {
        const record = await library.saveProject(id, expectedVersions.get(id) ?? 0, state.name, state.history);
        expectedVersions.set(id, record.version);
        if (latest.projectId !== id) return;
        recoveryUnsaved = false;
        if (sameState(latest, state)) {
          unsaved = false;
          show({ head: record, status: savedStatus, error: '' });
        } else {
          show({ head: record });
        }
      } catch (error) {
        if (pending?.promise === promise) pending = null;
        if (latest.projectId === id) show({ error: storageErrorText(error), status: notSavedStatus });
        throw error;
      }
    };
    // A failed save does not hold up the next one; its failure goes to whoever waits for it.
    const promise = chain.then(attempt, attempt);
    chain = promise;
    pending = { state, promise };
    return promise;
  }

  /** Saves once per burst of changes, after the change has been shown; failures show through the status. */
  function queueAutosave(): void {
    if (autosaveQueued) return;
    autosaveQueued = true;
    queueMicrotask(() => {
      autosaveQueued = false;
      if (view.ready && view.head && unsaved) save().catch(() => undefined);
    });
  }

  async function flush(): Promise<void> {
    if (unsaved) await save();
    await chain;
  }

  function adopt(record: ProjectRecord, history: ProjectHistory, recovered: boolean): void {
    // Saves still queued for the previous project run to their end without touching this one.
    chain = Promise.resolve();
    pending = null;
    latest = { projectId: record.id, history, name: record.name };
    expectedVersions.set(record.id, record.version);
    // A recovered history is saved at once; the stored current revision then becomes a checkpoint.
    unsaved = recovered;
    recoveryUnsaved = recovered;
    show({
      project: history,
      name: record.name,
      head: record,
      status: recovered ? savingRecoveredStatus : savedStatus,
      error: '',
      recoveryNotice: recovered ? checkpointRecoveryNotice : '',
    });
    queueAutosave();
  }

  async function start(): Promise<void> {
    const legacy = readLegacyHistory(storage);
    try {
      const stored = await library.startLibrary(legacy);
      const { history, recovered } = await loadWithRecovery(stored, testBuild);
      if (legacy && legacy.history.length > 0) removeLegacyHistory(storage);
      if (!mounted) return;
      adopt(stored, history, recovered);
      show({ ready: true });
    } catch (error) {
      // No project is open: edits stay in memory, and open, create and copy still work.
      if (mounted) show({ ready: true, status: unavailableStatus, error: storageErrorText(error) });
    }
  }

  /**
   * Runs a project switch, the one way another project takes the place of the open one. Unless
   * `settleOnly`, the open project is saved first and a failed save stops the switch; otherwise
   * earlier saves are only waited for.
   */
  async function switchProject(settleOnly: boolean, load: () => Promise<OpenedProject>): Promise<void> {
    show({ switching: true });
    try {
      if (settleOnly) await chain.catch(() => undefined);
      else await flush();
      const { record, history, recovered } = await load();
      adopt(record, history, recovered);
      for (const listener of switchListeners) listener();
    } catch (error) {
      show({ error: storageErrorText(error) });
      throw error;
    } finally {
      show({ switching: false });
    }
  }

  function setProject(update: HistoryUpdate): void {
    const history = typeof update === 'function' ? update(latest.history) : update;
    latest = { ...latest, history };
    unsaved = true;
    show({ project: history });
    queueAutosave();
  }

  function rename(text: string): void {
    // Kept as typed; the library trims the stored name.
    const name = text.slice(0, maxProjectNameLength);
    latest = { ...latest, name };
    unsaved = true;
    show({ name });
    queueAutosave();
  }

  function open(id: string, force = false): Promise<void> {
    return switchProject(force, async () => {
      const loaded = await library.loadProject(id);
      if (loaded.deletedAt !== undefined) throw new Error(trashedProjectMessage);
      const { history, recovered } = await loadWithRecovery(loaded, testBuild);
      await library.setActiveProject(id);
      return { record: loaded, history, recovered };
    });
  }

  function create(
    name = untitledProjectName,
    history: ProjectHistory = emptyHistory(),
    assets: readonly AssetRecord[] = [],
  ): Promise<void> {
    return switchProject(false, async () => {
      const created = await library.createProject(name, history, assets);
      return { record: created, history: created.project, recovered: false };
    });
  }

  function copy(): Promise<void> {
    // Not flushed: unsaved changes go into the copy only, and the stored project keeps its last save.
    return switchProject(true, async () => {
      const created = await library.createProject(`${cleanProjectName(latest.name)} copy`, latest.history);
      return { record: created, history: created.project, recovered: false };
    });
  }

  async function recover(revision: Revision): Promise<void> {
    await testBuild(revision.doc);
    setProject((current) =>
      appendRevision(current, { prompt: recoveredSavePrompt, provider: revision.provider, ms: revision.ms, doc: revision.doc }),
    );
    show({ recoveryNotice: recoveredSaveNotice });
  }

  async function refreshThumbnail(capture: ThumbnailCapture, doc: SceneDocument): Promise<void> {
    const taken = latest;
    if (!taken.projectId || currentRevision(taken.history)?.doc !== doc) return;
    try {
      const image = await capture();
      await flush();
      // A change, rename or switch while the picture was taken makes it stale.
      if (latest !== taken) return;
      await library.writeThumbnail(taken.projectId, expectedVersions.get(taken.projectId) ?? 0, image);
    } catch {
      // The project keeps its previous picture.
    }
  }

  return {
    getView: () => view,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    attach() {
      mounted = true;
      if (!started) {
        started = true;
        void start();
      }
      return () => {
        mounted = false;
      };
    },
    hasUnsavedChanges: () => unsaved,
    onSwitch(listener) {
      switchListeners.add(listener);
      return () => switchListeners.delete(listener);
    },
    setProject,
    rename,
    flush,
    open,
    create,
    copy,
    recover,
    refreshThumbnail,
  };
}

/** The page events the workspace needs: its window and document, or stand-ins under test. */
export interface WorkspacePage {
  window: EventTarget;
  document: EventTarget & { readonly visibilityState: DocumentVisibilityState };
}

/**
 * Asks before the page is left with unsaved changes, and saves when the page is hidden
 * (the last moment a closing web view reliably runs script). Returns the removal.
 */
export function watchPage(workspace: Pick<WorkspaceController, 'hasUnsavedChanges' | 'flush'>, page: WorkspacePage): () => void {
  const onBeforeUnload = (event: Event) => {
    if (!workspace.hasUnsavedChanges()) return;
    event.preventDefault();
    (event as BeforeUnloadEvent).returnValue = '';
  };
  const onVisibilityChange = () => {
    if (page.document.visibilityState === 'hidden') workspace.flush().catch(() => undefined);
  };
  page.window.addEventListener('beforeunload', onBeforeUnload);
  page.document.addEventListener('visibilitychange', onVisibilityChange);
  return () => {
    page.window.removeEventListener('beforeunload', onBeforeUnload);
    page.document.removeEventListener('visibilitychange', onVisibilityChange);
  };
}
