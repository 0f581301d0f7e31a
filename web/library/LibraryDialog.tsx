import { useEffect, useId, useRef, useState } from 'react';
import { friendlyError } from '../platform/friendlyError';
import { MessageLine } from '../platform/MessageLines';
import { useModalDialog } from '../platform/useModalDialog';
import {
  openLibraryProject,
  persistentStorage,
  persistRefusedMessage,
  runLibraryAction,
  trashCurrentTooltip,
  type PersistentStorage,
} from './libraryActions';
import { watchLibraryLists, type LibraryLists, type ListeningChannelConstructor, type ListsSource } from './libraryLists';
import {
  emptyEstimate,
  filterLibraryItems,
  libraryTabs,
  localDateTime,
  storageLine,
  tabLabel,
  type LibraryTab,
} from './libraryView';
import { LibraryCard } from './LibraryCard';
import type { ComponentRecord } from '../store/records';
import { projectLibrary, type ProjectLibrary } from '../store/store';
import type { ProjectWorkspace } from './workspace';

export type LibraryStore = ListsSource & Pick<ProjectLibrary, 'setProjectTrashed' | 'setComponentTrashed'>;

/** The platform the dialog reaches beyond the workspace; replaceable for tests. */
export interface LibraryPlatform {
  library: LibraryStore;
  events: EventTarget | null;
  Channel: ListeningChannelConstructor | null;
  storage: PersistentStorage | null;
  /** A blocking yes/no question. */
  confirm(question: string): boolean;
}

function browserPlatform(): LibraryPlatform {
  return {
    library: projectLibrary(),
    events: typeof window === 'undefined' ? null : window,
    Channel: globalThis.BroadcastChannel ?? null,
    storage: persistentStorage(),
    // Blocks in a browser and in the desktop host's web view alike, which shows it as a native message box.
    confirm: (question) => window.confirm(question),
  };
}

export interface LibraryDialogProps {
  workspace: ProjectWorkspace;
  onClose(): void;
  /** Inserts a copy of the component as a new revision; shows its own failures on the studio's error line. */
  onInsert(component: ComponentRecord): Promise<void>;
  /** The studio's controls are disabled or a gizmo drag runs. */
  disabled: boolean;
  platform?: LibraryPlatform;
}

const emptyLists: LibraryLists = { projects: [], components: [], checkpoints: [], estimate: emptyEstimate };

/**
 * "Your library": every project and component on this device with trash and restore, the
 * open project's recovery checkpoints and the storage in use.
 */
export function LibraryDialog({ workspace, onClose, onInsert, disabled, platform: given }: LibraryDialogProps) {
  const [platform] = useState(() => given ?? browserPlatform());
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingId = useId();
  const [tab, setTab] = useState<LibraryTab>('projects');
  const [search, setSearch] = useState('');
  const [showTrash, setShowTrash] = useState(false);
  const [lists, setLists] = useState<LibraryLists>(emptyLists);
  const [error, setError] = useState('');
  const [working, setWorking] = useState(false);
  const busy = disabled || working;
  // Read by the close requests, which may come before a render shows the new state.
  const busyRef = useRef(busy);
  busyRef.current = busy;

  const projectId = workspace.head?.id ?? null;

  // Escape closes the dialog unless an action runs. Should the browser close the element on its own,
  // the studio's state follows it.
  const { onCancel, onKeyDown } = useModalDialog(dialogRef, onClose, {
    isWorking: () => busyRef.current,
    followBrowserClose: true,
  });

  useEffect(
    () =>
      watchLibraryLists({
        source: platform.library,
        projectId,
        events: platform.events,
        Channel: platform.Channel,
        onLists: setLists,
        onError: setError,
      }),
    [platform, projectId],
  );

  const run = (action: () => Promise<unknown>, closes: boolean) => {
    if (busyRef.current) return;
    busyRef.current = true;
    void runLibraryAction(action, closes, { setBusy: setWorking, setError, close: onClose });
  };

  const protect = async () => {
    const storage = platform.storage;
    if (!storage) return;
    setError('');
    try {
      const granted = await storage.persist();
      const estimate = await platform.library.storageEstimate();
      setLists((shown) => ({ ...shown, estimate }));
      if (!granted) setError(persistRefusedMessage);
    } catch (failure) {
      setError(friendlyError(failure));
    }
  };

  const { library } = platform;
  const projects = filterLibraryItems(lists.projects, search, showTrash);
  const components = filterLibraryItems(lists.components, search, showTrash);

  return (
    <dialog ref={dialogRef} className="library" aria-labelledby={headingId} onCancel={onCancel} onKeyDown={onKeyDown}>
      <header className="library-header">
        <h2 id={headingId}>Your library</h2>
        <button type="button" disabled={busy} onClick={onClose}>
          Close library
        </button>
      </header>
      <p className="help">
        Saved on this device and browser. Export project files for backups or moving between devices. Clearing site
        data removes this library.
      </p>

      <div className="row library-tabs" role="group" aria-label="Library section">
        {libraryTabs.map((id) => (
          <button key={id} type="button" aria-pressed={tab === id} disabled={busy} onClick={() => setTab(id)}>
            {tabLabel(id)}
          </button>
        ))}
      </div>

      <MessageLine kind="error" text={error} />

      {tab !== 'recovery' && (
        <div className="library-filter">
          <input
            type="search"
            aria-label="Search library"
            placeholder="Search names…"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <label className="check">
            <input type="checkbox" checked={showTrash} onChange={(event) => setShowTrash(event.target.checked)} />
            Show trash
          </label>
        </div>
      )}

      {tab === 'projects' && (
        <section aria-label="Projects">
          <div className="row">
            <button type="button" disabled={busy} onClick={() => run(() => workspace.create(), true)}>
              New project
            </button>
            <button type="button" disabled={busy} onClick={() => run(() => workspace.copy(), true)}>
              Save project copy
            </button>
          </div>
          {projects.length === 0 ? (
            <p className="help">No projects found.</p>
          ) : (
            <div className="library-grid">
              {projects.map((project) => {
                const current = project.id === projectId;
                return (
                  <LibraryCard
                    key={project.id}
                    name={project.name}
                    thumbnail={project.thumbnail}
                    detail={`${localDateTime(project.updatedAt)}${current ? ' · Current' : ''}`}
                    trashed={project.deletedAt !== undefined}
                    busy={busy}
                    restoreLabel="Restore project"
                    onRestore={() => run(() => library.setProjectTrashed(project.id, true), false)}
                  >
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() => run(() => openLibraryProject(workspace, project.id, platform.confirm), true)}
                    >
                      Open {project.name}
                    </button>
                    <button
                      type="button"
                      disabled={busy || current}
                      title={current ? trashCurrentTooltip : undefined}
                      onClick={() => run(() => library.setProjectTrashed(project.id), false)}
                    >
                      Move to trash
                    </button>
                  </LibraryCard>
                );
              })}
            </div>
          )}
        </section>
      )}

      {tab === 'components' && (
        <section aria-label="Components">
          <p className="help">
            Select parts in the editor and choose Save component. Inserted copies are independent and keep their saved
            placement.
          </p>
          {components.length === 0 ? (
            <p className="help">No components found.</p>
          ) : (
            <div className="library-grid">
              {components.map((component) => (
                <LibraryCard
                  key={component.id}
                  name={component.name}
                  thumbnail={component.thumbnail}
                  trashed={component.deletedAt !== undefined}
                  busy={busy}
                  restoreLabel="Restore component"
                  onRestore={() => run(() => library.setComponentTrashed(component.id, true), false)}
                >
                  <button type="button" disabled={busy} onClick={() => run(() => onInsert(component), true)}>
                    Insert {component.name}
                  </button>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => run(() => library.setComponentTrashed(component.id), false)}
                  >
                    Move to trash
                  </button>
                </LibraryCard>
              ))}
            </div>
          )}
        </section>
      )}

      {tab === 'recovery' && (
        <section aria-label="Recovery">
          <p className="help">
            Recent saved versions of {workspace.name}. Recovering a version is undoable.
          </p>
          {lists.checkpoints.length === 0 ? (
            <p className="help">Recovery checkpoints appear after your next saved edit.</p>
          ) : (
            <ol className="recovery-list">
              {lists.checkpoints.map((checkpoint, index) => (
                <li key={`${checkpoint.at}-${index}`}>
                  <span>
                    {localDateTime(checkpoint.at)} · {checkpoint.revision.prompt}
                  </span>
                  <button type="button" disabled={busy} onClick={() => run(() => workspace.recover(checkpoint.revision), true)}>
                    Recover save {index + 1}
                  </button>
                </li>
              ))}
            </ol>
          )}
        </section>
      )}

      <footer className="library-storage">
        <p className="help">{storageLine(lists.estimate)}</p>
        {!lists.estimate.persistent && platform.storage && (
          <button type="button" onClick={() => void protect()}>
            Protect device storage
          </button>
        )}
      </footer>
    </dialog>
  );
}
