/**
 * The stand-alone viewer page: opens a shared snapshot from the address fragment of a compact
 * link or from a chosen viewer file and presents it. It needs no account, key or server, and
 * never touches the project library or any stored setting.
 */
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from 'react';
import { disposeTree } from '../geometry/disposeTree';
import { MessageLine } from '../platform/MessageLines';
import { loadSnapshotGlb } from './snapshotGlb';
import { readViewerFile, type ViewerSnapshot } from './viewerFile';
import { readViewerLink } from './viewerLink';
import { Workbench, type ModelLoader } from './Workbench';

interface OpenedSnapshot {
  snapshot: ViewerSnapshot;
  /** The opening attempt that produced it; a new one makes a new presentation studio. */
  revision: number;
  load: ModelLoader;
}

const openFailedMessage = 'Could not open the model.';

function failureText(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : openFailedMessage;
}

export default function Viewer() {
  const [opened, setOpened] = useState<OpenedSnapshot | null>(null);
  const [error, setError] = useState('');
  const [opening, setOpening] = useState(false);
  const controllerRef = useRef<AbortController | null>(null);
  const attempts = useRef(0);

  /** Opens `file`, or without one the snapshot in the address fragment. Only the newest attempt lands. */
  const open = useCallback(async (file?: File) => {
    controllerRef.current?.abort();
    const controller = new AbortController();
    controllerRef.current = controller;
    const attempt = ++attempts.current;
    const { signal } = controller;
    setOpening(true);
    setError('');
    setOpened(null);
    try {
      const snapshot = file ? await readViewerFile(file) : await readViewerLink(window.location.hash, signal);
      signal.throwIfAborted();
      // A trial load, so that a model that cannot be shown fails here and leaves the page empty.
      disposeTree(await loadSnapshotGlb(snapshot.model, signal));
      signal.throwIfAborted();
      setOpened({ snapshot, revision: attempt, load: (loadSignal) => loadSnapshotGlb(snapshot.model, loadSignal) });
    } catch (failure) {
      if (!signal.aborted) setError(failureText(failure));
    } finally {
      if (attempt === attempts.current) {
        setOpening(false);
        controllerRef.current = null;
      }
    }
  }, []);

  useEffect(() => {
    const followFragment = () => {
      if (window.location.hash) {
        void open();
        return;
      }
      controllerRef.current?.abort();
      setOpened(null);
      setError('');
    };
    followFragment();
    window.addEventListener('hashchange', followFragment);
    return () => {
      // No late result may land after the page goes away.
      attempts.current += 1;
      controllerRef.current?.abort();
      window.removeEventListener('hashchange', followFragment);
    };
  }, [open]);

  const chooseFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Cleared so that choosing the same file again opens it again.
    event.target.value = '';
    if (file) void open(file);
  };

  return (
    <div className="viewer-page">
      <header className="presentation-header">
        <a className="brand" href="/">
          <span className="logo" aria-hidden="true">
            ◇
          </span>{' '}
          PELMOX
        </a>
        <h1>{opened ? opened.snapshot.title : 'Model viewer'}</h1>
        <a className="button" href="/">
          Open the modeling studio ↗
        </a>
      </header>
      <main className="viewer-main">
        <p className="viewer-intro">
          Explore a shared model. Orbit, zoom, change the lighting, or save a presentation. This viewer does not change projects on your
          device.
        </p>
        <label className="viewer-file">
          Open a viewer file
          <input type="file" accept=".pelmoxview" disabled={opening} onChange={chooseFile} />
        </label>
        {opening && (
          <div className="viewer-opening" role="status">
            Opening snapshot…
            <button type="button" onClick={() => controllerRef.current?.abort()}>
              Cancel opening
            </button>
          </div>
        )}
        <MessageLine kind="error" text={error} />
        {opened && (
          <Workbench
            key={opened.revision}
            load={opened.load}
            title={opened.snapshot.title}
            initialSettings={opened.snapshot.settings}
            initialView={opened.snapshot.camera}
            owner={false}
          />
        )}
        {!opened && !opening && (
          <section className="viewer-empty">
            <h2>A model worth a closer look.</h2>
            <p>
              Open the complete viewer link you received, or choose its .pelmoxview file above. Files stay on this device. You do not need an
              account or API key.
            </p>
            <a href="/">Make your own model in Pelmox</a>
          </section>
        )}
      </main>
    </div>
  );
}
