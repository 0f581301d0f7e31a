import type { SceneNode } from '../scene/types';
import { shownPartColor } from './toolStates';

export interface PartColorControlProps {
  node: SceneNode;
  disabled: boolean;
  onColor: (color: string) => void;
}

/** The colour of the selected part and everything inside it; every change event commits. */
export function PartColorControl({ node, disabled, onColor }: PartColorControlProps) {
  return (
    <label className="color-control">
      Part color
      <input
        type="color"
        aria-label="Part color"
        value={shownPartColor(node)}
        disabled={disabled}
        onChange={(event) => onColor(event.target.value)}
      />
    </label>
  );
}
