/**
 * The "Present & share" dialog: the presentation studio over the studio, for the document it
 * was opened with. Escape or "Back to editing" closes it; the project stays as it was.
 */
import { useCallback, useId, useRef } from 'react';
import { buildInWorker } from '../store/storedBuild';
import type { SceneDocument } from '../scene/types';
import { useModalDialog } from '../platform/useModalDialog';
import { Workbench, type ModelLoader } from './Workbench';

export interface PresentationWorkspaceProps {
  doc: SceneDocument;
  onClose: () => void;
}

const untitledModel = 'My model';

export default function PresentationWorkspace({ doc, onClose }: PresentationWorkspaceProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingId = useId();

  // Should the browser close the element on its own, the studio closes with it.
  const { onCancel, onKeyDown } = useModalDialog(dialogRef, onClose, { followBrowserClose: true });

  // Each document gets its own build; the studio owns and frees it.
  const load = useCallback<ModelLoader>((signal) => buildInWorker(doc, signal), [doc]);


  return (
    <dialog ref={dialogRef} className="presentation-dialog" aria-labelledby={headingId} onCancel={onCancel} onKeyDown={onKeyDown}>
      <header className="presentation-dialog-header">
        <div>
          <p className="eyebrow">PRESENT &amp; SHARE</p>
          <h2 id={headingId}>Give your model its moment.</h2>
        </div>
        <button type="button" onClick={onClose}>
          Back to editing
        </button>
      </header>
      <Workbench load={load} title={doc.name || untitledModel} />
    </dialog>
  );
}
