import { useState } from 'react';
import type { SceneMaterial } from '../scene/types';
import { materialDraftValid, materialNumberKeys, withMaterialNumber, type MaterialDraft, type MaterialNumberKey } from './toolStates';

export interface MaterialInspectorProps {
  material: Partial<SceneMaterial> | undefined;
  disabled: boolean;
  onApply: (material: MaterialDraft) => void;
}

const numberLabels: Record<MaterialNumberKey, string> = { metalness: 'Metallic', roughness: 'Roughness', opacity: 'Opacity' };

/** Surface finish of the one selected part, edited in a working copy and applied in one commit. */
export function MaterialInspector({ material, disabled, onApply }: MaterialInspectorProps) {
  const [draft, setDraft] = useState<MaterialDraft>(() => ({ ...material }));
  const [source, setSource] = useState(material);
  if (source !== material) {
    setSource(material);
    setDraft({ ...material });
  }

  return (
    <details className="material-inspector">
      <summary>Material finish</summary>
      <p className="help">
        Adjust this part’s surface. Imported texture colors are multiplied by the part color. Blank fields keep imported values, or
        use the shape’s defaults.
      </p>
      {materialNumberKeys.map((key) => (
        <label key={key} className="field-label">
          {numberLabels[key]}
          <input
            type="number"
            min="0"
            max="1"
            step="0.05"
            placeholder="From material"
            disabled={disabled}
            value={draft[key] ?? ''}
            onChange={(event) => setDraft((current) => withMaterialNumber(current, key, event.target.value))}
          />
        </label>
      ))}
      <label className="color-control">
        Glow color
        <input
          type="color"
          value={draft.emissive ?? '#000000'}
          disabled={disabled}
          onChange={(event) => {
            const emissive = event.target.value;
            setDraft((current) => ({ ...current, emissive }));
          }}
        />
      </label>
      <button type="button" disabled={disabled || !materialDraftValid(draft)} onClick={() => onApply(draft)}>
        Apply material
      </button>
    </details>
  );
}
