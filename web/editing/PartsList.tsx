import type { CSSProperties } from 'react';
import type { FlatPart } from '../scene/addressing';
import type { PartPath } from '../scene/types';
import { partDetail, partTitle } from './partLabels';
import { isAdditiveClick } from './selection';

export interface PartsListProps {
  /** The selectable parts of the current document, in pre-order. */
  parts: readonly FlatPart[];
  selectedPaths: readonly PartPath[];
  multiSelect: boolean;
  disabled: boolean;
  onSelect: (path: PartPath, additive: boolean) => void;
}

/**
 * One button per selectable part, indented by its depth. Only the selected paths show pressed,
 * so the children of a selected group do not.
 */
export function PartsList({ parts, selectedPaths, multiSelect, disabled, onSelect }: PartsListProps) {
  const selected = new Set(selectedPaths);
  return (
    <div className="parts" role="group" aria-label="Model parts">
      {parts.map(({ path, node, depth }) => (
        <button
          key={node.id}
          type="button"
          aria-pressed={selected.has(path)}
          disabled={disabled}
          style={{ '--depth': depth } as CSSProperties}
          onClick={(event) => onSelect(path, isAdditiveClick(multiSelect, event))}
        >
          {partTitle(node)}
          <span className="part-type">{partDetail(node)}</span>
        </button>
      ))}
    </div>
  );
}
