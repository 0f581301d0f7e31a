import type { DisplayUnit } from '../scene/units';
import type { ViewName } from '../viewport/framing';
import type { GizmoMode } from '../viewport/selectionDisplay';
import { acceptedSnapStep } from './precisionValues';

const modes: readonly { mode: GizmoMode; label: string }[] = [
  { mode: 'translate', label: 'Move' },
  { mode: 'rotate', label: 'Rotate' },
  { mode: 'scale', label: 'Scale' },
];

const views: readonly { view: ViewName; label: string }[] = [
  { view: 'perspective', label: 'Perspective' },
  { view: 'front', label: 'Front' },
  { view: 'top', label: 'Top' },
  { view: 'side', label: 'Side' },
];

export interface PrecisionToolbarProps {
  transformMode: GizmoMode;
  cameraView: ViewName;
  snapOn: boolean;
  /** In the display unit. */
  snapStep: number;
  unit: DisplayUnit;
  controlsDisabled: boolean;
  dragging: boolean;
  onTransformMode: (mode: GizmoMode) => void;
  onCameraView: (view: ViewName) => void;
  onSnapOn: (on: boolean) => void;
  onSnapStep: (step: number) => void;
}

/** Gizmo mode, camera view and snapping above the stage. The view and snapping stay usable during a task. */
export function PrecisionToolbar(props: PrecisionToolbarProps) {
  const { dragging, unit } = props;
  return (
    <div className="precision-toolbar" role="toolbar" aria-label="Viewport tools">
      <div className="row" role="group" aria-label="Transform mode">
        {modes.map(({ mode, label }) => (
          <button
            key={mode}
            type="button"
            aria-pressed={props.transformMode === mode}
            disabled={props.controlsDisabled || dragging}
            onClick={() => props.onTransformMode(mode)}
          >
            {label}
          </button>
        ))}
      </div>
      <select
        className="view-select"
        aria-label="Camera view"
        value={props.cameraView}
        disabled={dragging}
        onChange={(event) => props.onCameraView(event.target.value as ViewName)}
      >
        {views.map(({ view, label }) => (
          <option key={view} value={view}>
            {label}
          </option>
        ))}
      </select>
      <label className="snap-toggle">
        <input type="checkbox" checked={props.snapOn} disabled={dragging} onChange={(event) => props.onSnapOn(event.target.checked)} />
        Snap
      </label>
      <label className="snap-step">
        {`Move step (${unit})`}
        <input
          type="number"
          aria-label="Move snap step"
          min="0.001"
          step="any"
          value={props.snapStep}
          disabled={dragging}
          onChange={(event) => {
            const step = acceptedSnapStep(event.target.value, unit);
            if (step !== null) props.onSnapStep(step);
          }}
        />
      </label>
      <p className="help">Snap: move by step · rotate 15° · scale 10%. Esc cancels a drag.</p>
    </div>
  );
}
