import { useId, useState, type ChangeEvent } from 'react';
import type { DisplayUnit } from '../scene/units';
import { fileLine, settingsForFile } from './importChoice';
import type { ImportSettings, UpAxis } from '../geometry/importedMesh';

export interface ImportPanelProps {
  disabled: boolean;
  /** An import runs. */
  importing: boolean;
  onImport(file: File, settings: ImportSettings): Promise<boolean>;
  /** The studio's error line. */
  onError(text: string): void;
  /** Aborts the running import. */
  onCancel(): void;
}

const sourceUnits: readonly DisplayUnit[] = ['mm', 'cm', 'm', 'in'];

/** A model file with its source unit and up axis, handed to the studio's import. */
export function ImportPanel({ disabled, importing, onImport, onError, onCancel }: ImportPanelProps) {
  const [file, setFile] = useState<File | null>(null);
  const [settings, setSettings] = useState<ImportSettings | null>(null);
  const fieldId = useId();

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = event.target.files?.[0];
    // Cleared, so that choosing the same file again is a change too.
    event.target.value = '';
    if (!chosen) return;
    try {
      setSettings(settingsForFile(chosen.name, chosen.size));
      setFile(chosen);
    } catch (error) {
      onError(error instanceof Error ? error.message : String(error));
    }
  };

  const start = async () => {
    if (!file || !settings) return;
    if (await onImport(file, settings)) setFile(null);
  };

  return (
    <details className="mesh-panel import-panel">
      <summary>Import GLB / STL / OBJ</summary>
      <p className="help">
        Static meshes up to 25 MB and 150,000 triangles. GLB keeps embedded PNG/JPEG color, normal, metallic, roughness, and glow
        textures. Textures are resized to fit mobile memory limits; the original file stays with the asset. Animation, external
        images, and OBJ/MTL textures are not imported.
      </p>
      <label className="field-label" htmlFor={fieldId}>
        Model file
      </label>
      <input id={fieldId} type="file" accept=".glb,.stl,.obj" disabled={disabled} onChange={choose} />
      {file && settings && (
        <>
          <p className="help import-file">{fileLine(file.name, file.size)}</p>
          {settings.format === 'glb' ? (
            <p className="help">GLB uses meters and Y up.</p>
          ) : (
            <div className="import-choosers">
              <label className="field-label">
                Source units
                <select
                  value={settings.unit}
                  disabled={disabled}
                  onChange={(event) => setSettings({ ...settings, unit: event.target.value as DisplayUnit })}
                >
                  {sourceUnits.map((unit) => (
                    <option key={unit} value={unit}>
                      {unit}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field-label">
                Source up axis
                <select
                  value={settings.up}
                  disabled={disabled}
                  onChange={(event) => setSettings({ ...settings, up: event.target.value as UpAxis })}
                >
                  <option value="y">Y up</option>
                  <option value="z">Z up</option>
                </select>
              </label>
            </div>
          )}
          <button type="button" disabled={disabled} onClick={() => void start()}>
            Import model
          </button>
        </>
      )}
      {importing && (
        <div className="import-status" role="status">
          <span>Reading and validating mesh…</span>
          <button type="button" onClick={onCancel}>
            Cancel import
          </button>
        </div>
      )}
    </details>
  );
}
