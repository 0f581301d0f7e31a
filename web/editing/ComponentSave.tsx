import { useId } from 'react';
import type { BuiltModel } from '../geometry/build';
import { buildInWorker } from '../store/storedBuild';
import { disposeTree } from '../geometry/disposeTree';
import { putComponent } from '../store/store';
import type { SceneDocument } from '../scene/types';
import type { TaskHost } from '../platform/studioTask';
import { renderComponentThumbnail } from '../viewport/thumbnails';
import { componentNameMaxLength, componentNamePlaceholder, saveComponent, type ComponentSaveServices } from './componentSaving';
import type { SelectionView } from './selection';

export interface ComponentSaveProps {
  doc: SceneDocument;
  selection: SelectionView;
  /** The text of the name field; the studio keeps it. */
  name: string;
  onName: (name: string) => void;
  /** The controls are disabled or a gizmo drag runs. */
  disabled: boolean;
  /** The main view shows a built model. */
  rootReady: boolean;
  /** The studio's long-task host: busy flag, error and notice lines. */
  task: TaskHost;
  /** Waits until the open project's pending saves are written. */
  flush: () => Promise<void>;
}

/** Component assets come from the library, so the build reads them there. */
const libraryServices = (flush: () => Promise<void>): ComponentSaveServices => ({
  flush,
  build: (doc) => buildInWorker(doc),
  renderThumbnail: renderComponentThumbnail,
  dispose: (model: BuiltModel) => disposeTree(model),
  putComponent,
  now: () => Date.now(),
  newId: () => crypto.randomUUID(),
});

/** The "Save component" row: stores the selected parts in the library for any project to insert. */
export function ComponentSave({ doc, selection, name, onName, disabled, rootReady, task, flush }: ComponentSaveProps) {
  const fieldId = useId();
  const fieldDisabled = disabled || selection.selectedPaths.length === 0;

  const save = async () => {
    const stored = await saveComponent(task, libraryServices(flush), {
      doc,
      paths: selection.selectedPaths,
      selectedNode: selection.selectedNode,
      typedName: name,
    });
    if (stored) onName('');
  };

  return (
    <div className="component-save">
      <label htmlFor={fieldId}>Component name</label>
      <input
        id={fieldId}
        type="text"
        value={name}
        maxLength={componentNameMaxLength}
        placeholder={selection.selectedNode?.name || componentNamePlaceholder}
        disabled={fieldDisabled}
        onChange={(event) => onName(event.target.value.slice(0, componentNameMaxLength))}
      />
      <button type="button" disabled={fieldDisabled || !rootReady} onClick={() => void save()}>
        Save component
      </button>
    </div>
  );
}
