/**
 * The lists an open library dialog shows, loaded together and reloaded on every change
 * notice of this page or of another window or tab.
 */
import { friendlyError } from '../platform/friendlyError';
import { libraryChangeEvent, libraryChannelName } from '../store/changeNotice';
import type { Checkpoint, ComponentRecord, ProjectRecord, StorageEstimate } from '../store/records';
import type { ProjectLibrary } from '../store/store';

export interface LibraryLists {
  projects: ProjectRecord[];
  components: ComponentRecord[];
  /** The open project's checkpoints, newest first; empty without an open project. */
  checkpoints: Checkpoint[];
  estimate: StorageEstimate;
}

export type ListsSource = Pick<ProjectLibrary, 'listProjects' | 'listComponents' | 'listCheckpoints' | 'storageEstimate'>;

/** The four reads at once; one failure fails the whole load, so the lists never mix two states. */
export async function loadLibraryLists(source: ListsSource, projectId: string | null): Promise<LibraryLists> {
  const [projects, components, checkpoints, estimate] = await Promise.all([
    source.listProjects(),
    source.listComponents(),
    projectId === null ? Promise.resolve([]) : source.listCheckpoints(projectId),
    source.storageEstimate(),
  ]);
  return { projects, components, checkpoints, estimate };
}

export interface ListeningChannel {
  addEventListener(type: 'message', listener: () => void): void;
  close(): void;
}

export type ListeningChannelConstructor = new (name: string) => ListeningChannel;

export interface WatchOptions {
  source: ListsSource;
  projectId: string | null;
  /** Receives the same-page change event (the window). */
  events: EventTarget | null;
  /** Null where the platform has no broadcast channels. */
  Channel: ListeningChannelConstructor | null;
  onLists(lists: LibraryLists): void;
  /** The failure's message, for the dialog's error line. */
  onError(message: string): void;
}

/**
 * Loads now and again on every change notice. Only the answer of the newest load is shown,
 * so a slow earlier load never replaces newer lists; nothing is shown after the returned
 * stop, which also removes the listeners and closes the channel.
 */
export function watchLibraryLists({ source, projectId, events, Channel, onLists, onError }: WatchOptions): () => void {
  let latest = 0;
  let stopped = false;
  const reload = () => {
    const ticket = (latest += 1);
    loadLibraryLists(source, projectId).then(
      (lists) => {
        if (!stopped && ticket === latest) onLists(lists);
      },
      (error: unknown) => {
        if (!stopped && ticket === latest) onError(friendlyError(error));
      },
    );
  };
  events?.addEventListener(libraryChangeEvent, reload);
  let channel: ListeningChannel | null = null;
  try {
    channel = Channel ? new Channel(libraryChannelName) : null;
    channel?.addEventListener('message', reload);
  } catch {
    // Without a channel, changes of other tabs show at the next reload of this page's own.
  }
  reload();
  return () => {
    stopped = true;
    events?.removeEventListener(libraryChangeEvent, reload);
    channel?.close();
  };
}
