import { useState } from 'react';
import type { Object3D } from 'three';
import type { PartPath, PartId, SceneDocument } from '../scene/types';
import { deleteParts } from './deleteParts';
import { duplicateParts } from './duplicateParts';
import {
  alignedSelectionLabel,
  axisLetters,
  deletedSelectionLabel,
  duplicatedSelectionLabel,
  flagLabel,
  groupedSelectionLabel,
  mirroredLabel,
  ungroupedSelectionLabel,
} from './editLabels';
import { groupParts, ungroupParts } from './grouping';
import { setPartFlag } from './partFlags';
import { selectionToolState } from './toolStates';
import type { Axis } from './transformEdits';
import type { EditResult } from './workingCopy';
import { alignParts, mirrorParts, type AlignEdge } from './worldTools';

export interface SelectionToolsProps {
  doc: SceneDocument;
  paths: readonly PartPath[];
  /** The shown build of `doc`, or null while the view has none. */
  root: Object3D | null;
  disabled: boolean;
  onEdit: (doc: SceneDocument, ids: readonly PartId[], label: string) => void;
  onError: (message: string) => void;
}

const axes: readonly Axis[] = [0, 1, 2];

const edges: readonly { edge: AlignEdge; label: string }[] = [
  { edge: 'min', label: 'Minimum' },
  { edge: 'center', label: 'Center' },
  { edge: 'max', label: 'Maximum' },
];

/** Duplicate, group, ungroup, hide, lock, delete, mirror and align for the selected parts. */
export function SelectionTools({ doc, paths, root, disabled, onEdit, onError }: SelectionToolsProps) {
  const [alignAxis, setAlignAxis] = useState<Axis>(0);
  const [alignEdge, setAlignEdge] = useState<AlignEdge>('center');
  const state = selectionToolState(doc, paths, disabled, root !== null);

  const run = (label: string, operation: () => EditResult) => {
    try {
      const result = operation();
      onEdit(result.doc, result.ids, label);
    } catch (error) {
      onError(error instanceof Error ? error.message : String(error));
    }
  };

  const hide = !state.allHidden;
  const lock = !state.locked;

  return (
    <section className="selection-tools" aria-label="Selection tools">
      <p>
        <strong>{`${state.count} selected`}</strong>
        {state.locked && ' · Locked'}
      </p>
      <div className="selection-actions">
        <button
          type="button"
          disabled={!state.canDuplicate}
          onClick={() => run(duplicatedSelectionLabel, () => duplicateParts(doc, paths))}
        >
          Duplicate selected
        </button>
        <button type="button" disabled={!state.canGroup} onClick={() => run(groupedSelectionLabel, () => groupParts(doc, paths))}>
          Group selected
        </button>
        <button type="button" disabled={!state.canUngroup} onClick={() => run(ungroupedSelectionLabel, () => ungroupParts(doc, paths))}>
          Ungroup selected
        </button>
        <button
          type="button"
          disabled={!state.canFlag}
          onClick={() => run(flagLabel('hidden', hide), () => setPartFlag(doc, paths, 'hidden', hide))}
        >
          {hide ? 'Hide selected' : 'Show selected'}
        </button>
        <button
          type="button"
          disabled={!state.canFlag}
          onClick={() => run(flagLabel('locked', lock), () => setPartFlag(doc, paths, 'locked', lock))}
        >
          {lock ? 'Lock selected' : 'Unlock selected'}
        </button>
        <button type="button" disabled={!state.canDelete} onClick={() => run(deletedSelectionLabel, () => deleteParts(doc, paths))}>
          Delete selected
        </button>
      </div>
      <fieldset disabled={!state.canWorldTool}>
        <legend>Mirror around selection center (world axes)</legend>
        <div className="row">
          {axes.map((axis) => (
            <button
              key={axis}
              type="button"
              onClick={() => root && run(mirroredLabel(axis), () => mirrorParts(doc, paths, root, axis))}
            >
              {`Mirror ${axisLetters[axis]}`}
            </button>
          ))}
        </div>
        <p>Align within selection bounds (world axes)</p>
        <div className="row selection-align">
          <select aria-label="Alignment axis" value={alignAxis} onChange={(event) => setAlignAxis(Number(event.target.value) as Axis)}>
            {axes.map((axis) => (
              <option key={axis} value={axis}>
                {axisLetters[axis]}
              </option>
            ))}
          </select>
          <select aria-label="Alignment edge" value={alignEdge} onChange={(event) => setAlignEdge(event.target.value as AlignEdge)}>
            {edges.map(({ edge, label }) => (
              <option key={edge} value={edge}>
                {label}
              </option>
            ))}
          </select>
          <button
            type="button"
            disabled={!state.canAlign}
            onClick={() => root && run(alignedSelectionLabel, () => alignParts(doc, paths, root, alignAxis, alignEdge))}
          >
            Align selected
          </button>
        </div>
      </fieldset>
      <p className="help">
        Hidden parts stay in projects and are excluded from model exports. Locks protect geometry; visibility and unlocking remain
        available. Delete can be undone.
      </p>
    </section>
  );
}
