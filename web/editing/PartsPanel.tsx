import type { PartPath } from '../scene/types';
import { PartsList } from './PartsList';
import type { SelectionView } from './selection';

export interface PartsPanelProps {
  selection: SelectionView;
  hasRoots: boolean;
  multiSelect: boolean;
  disabled: boolean;
  onMultiSelect: (on: boolean) => void;
  onSelect: (path: PartPath | null, additive: boolean) => void;
  onSelectAll: () => void;
}

/** "03 / PARTS": the selection controls and the parts list of the current document. */
export function PartsPanel({ selection, hasRoots, multiSelect, disabled, onMultiSelect, onSelect, onSelectAll }: PartsPanelProps) {
  return (
    <>
      <h2 className="section-heading">
        03 / PARTS
        <button type="button" className="text-button" disabled={disabled} onClick={() => onSelect(null, false)}>
          Clear selection
        </button>
      </h2>
      <div className="row selection-options">
        <label className="check">
          <input
            type="checkbox"
            checked={multiSelect}
            disabled={disabled}
            onChange={(event) => onMultiSelect(event.target.checked)}
          />
          Multi-select
        </label>
        <button type="button" disabled={disabled || !hasRoots} onClick={onSelectAll}>
          Select all
        </button>
      </div>
      <p className="help">
        Shift-click to add parts, or turn on Multi-select and tap. Selecting a group includes its children.
      </p>
      <PartsList
        parts={selection.parts}
        selectedPaths={selection.selectedPaths}
        multiSelect={multiSelect}
        disabled={disabled}
        onSelect={onSelect}
      />
    </>
  );
}
