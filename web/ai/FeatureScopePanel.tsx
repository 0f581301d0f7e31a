import { useId, useMemo, useState } from 'react';
import { buildSceneIndex } from '../scene/addressing';
import type { PartId, SceneDocument } from '../scene/types';
import {
  diameterHelp,
  diametersAllowed,
  featureRows,
  featureScopeHelp,
  featureScopeTitle,
  initialDiameterText,
  toggleFeature,
  type FeatureRow,
} from './featureScope';

export interface FeatureScopeProps {
  /** The current document. */
  doc: SceneDocument;
  /** The chosen features, in the order they were ticked. */
  ids: readonly PartId[];
  onIds(ids: PartId[]): void;
  disabled: boolean;
  onLock(id: PartId, locked: boolean): void;
  onDiameter(ids: readonly PartId[], millimeters: number): void;
  /** Preserve placement. */
  preserve: boolean;
  onPreserve(on: boolean): void;
  /** Allow adding/removing parts. */
  structure: boolean;
  onStructure(on: boolean): void;
}

/**
 * "AI scope & precise features": the features an AI edit may target, a lock per feature,
 * true diameters for chosen cylinders, and the two switches of every AI edit.
 */
export function FeatureScope(props: FeatureScopeProps) {
  const { doc, ids, disabled } = props;
  const [diameterText, setDiameterText] = useState(initialDiameterText);
  const diameterId = useId();
  const index = useMemo(() => buildSceneIndex(doc), [doc]);
  const rows = useMemo(() => featureRows(index), [index]);

  return (
    <details className="feature-scope">
      <summary>{featureScopeTitle}</summary>
      <p className="help">{featureScopeHelp}</p>
      <fieldset className="feature-fields" disabled={disabled}>
        <label className="check">
          <input type="checkbox" checked={props.preserve} onChange={(event) => props.onPreserve(event.target.checked)} />
          Preserve placement (origins and orientation)
        </label>
        <label className="check">
          <input
            type="checkbox"
            checked={props.structure}
            onChange={(event) => props.onStructure(event.target.checked)}
          />
          Allow adding/removing parts
        </label>
        <div className="button-row">
          <button type="button" disabled={ids.length === 0} onClick={() => props.onIds([])}>
            Use viewport selection
          </button>
        </div>
        <ul className="features" aria-label="Editable features">
          {rows.map((row) => (
            <FeatureItem
              key={row.id}
              row={row}
              chosen={ids.includes(row.id)}
              onChoose={(ticked) => props.onIds(toggleFeature(ids, row.id, ticked))}
              onLock={() => props.onLock(row.id, !row.locked)}
            />
          ))}
        </ul>
        <label htmlFor={diameterId}>Diameter (mm)</label>
        <input
          id={diameterId}
          type="number"
          min="0.001"
          step="any"
          value={diameterText}
          onChange={(event) => setDiameterText(event.target.value)}
        />
        <div className="button-row">
          <button
            type="button"
            disabled={!diametersAllowed(index, ids)}
            onClick={() => props.onDiameter(ids, Number(diameterText))}
          >
            Set selected diameters
          </button>
        </div>
        <p className="help">{diameterHelp}</p>
      </fieldset>
    </details>
  );
}

interface FeatureItemProps {
  row: FeatureRow;
  chosen: boolean;
  onChoose(ticked: boolean): void;
  onLock(): void;
}

function FeatureItem({ row, chosen, onChoose, onLock }: FeatureItemProps) {
  return (
    <li className="feature">
      <input
        type="checkbox"
        checked={chosen}
        disabled={row.effectivelyLocked}
        aria-label={`Target ${row.name}`}
        onChange={(event) => onChoose(event.target.checked)}
      />
      <span className="feature-name">
        {'↳ '.repeat(row.depth)}
        {row.name}
        <small>
          {row.type}
          {row.effectivelyLocked ? ' · Locked' : ''}
        </small>
      </span>
      <button
        type="button"
        disabled={row.ancestorLocked}
        aria-label={`${row.locked ? 'Unlock' : 'Lock'} feature ${row.name}`}
        onClick={onLock}
      >
        {row.locked ? 'Unlock' : 'Lock'}
      </button>
      <span className="feature-id">Part ID: {row.id}</span>
    </li>
  );
}
