import { displayUnits, type DisplayUnit } from '../scene/units';
import type { SceneNode, TransformChange, Vec3 } from '../scene/types';
import { axisLetters, setFieldLabel, setSizeLabel } from './editLabels';
import { NumberField } from './NumberField';
import { sizeChange, sizeFields, transformFieldChange, transformFieldValue } from './precisionValues';
import type { Axis, TransformKey } from './transformEdits';

export interface PrecisionInspectorProps {
  node: SceneNode;
  /** The part's unscaled own-frame size in metres, or null while the view has no build of it. */
  base: Vec3 | null;
  unit: DisplayUnit;
  disabled: boolean;
  onUnit: (unit: DisplayUnit) => void;
  onChange: (change: TransformChange, label: string) => void;
  onError: (message: string) => void;
  onDuplicate: () => void;
}

const axes: readonly Axis[] = [0, 1, 2];

const transformRows: readonly { key: TransformKey; caption: (unit: DisplayUnit) => string }[] = [
  { key: 'position', caption: (unit) => `Position (${unit})` },
  { key: 'rotation', caption: () => 'Rotation (degrees)' },
  { key: 'scale', caption: () => 'Scale' },
];

/** Exact size, position, rotation and scale of the one selected part, in the chosen display unit. */
export function PrecisionInspector({ node, base, unit, disabled, onUnit, onChange, onError, onDuplicate }: PrecisionInspectorProps) {
  const sizes = sizeFields(node, base, unit);

  const setSize = (axis: Axis, value: number) => {
    if (!base) return;
    try {
      onChange(sizeChange(node, base, axis, value, unit), setSizeLabel(axis));
    } catch (error) {
      onError(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <section className="precision-inspector" aria-label="Precision editing">
      <div className="row precision-heading">
        <h3>PRECISION EDITING</h3>
        <select aria-label="Display units" value={unit} disabled={disabled} onChange={(event) => onUnit(event.target.value as DisplayUnit)}>
          {displayUnits.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      </div>
      <p className="help">
        Dimensions follow this part’s own axes. Position is relative to its parent. Changing units does not resize the model.
      </p>
      <fieldset disabled={disabled}>
        <legend>{`Dimensions (${unit})`}</legend>
        <div className="precision-grid">
          {axes.map((axis) => (
            <NumberField
              key={axis}
              label={`Size ${axisLetters[axis]} (${unit})`}
              value={sizes[axis]?.value ?? 0}
              disabled={sizes[axis]?.disabled}
              onCommit={(value) => setSize(axis, value)}
            />
          ))}
        </div>
        {transformRows.map(({ key, caption }) => (
          <div key={key}>
            <span className="precision-label">{caption(unit)}</span>
            <div className="precision-grid">
              {axes.map((axis) => (
                <NumberField
                  key={axis}
                  label={`${key} ${axisLetters[axis]}`}
                  value={transformFieldValue(node, key, axis, unit)}
                  onCommit={(value) => onChange(transformFieldChange(node, key, axis, value, unit), setFieldLabel(key, axis))}
                />
              ))}
            </div>
          </div>
        ))}
        <button type="button" onClick={onDuplicate}>
          Duplicate part
        </button>
      </fieldset>
    </section>
  );
}
