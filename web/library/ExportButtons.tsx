import type { ExportKind } from './export';

export interface ExportButtonsProps {
  /** A document exists, the controls are enabled, no drag and no export runs. */
  canSave: boolean;
  /** As `canSave`, with a built model shown and no compared results on the stage. */
  canExportModel: boolean;
  onExport: (kind: ExportKind) => void;
}

const modelKinds = ['glb', 'stl', 'obj'] as const;

/** The stage footer's model exports and "Save project". */
export function ExportButtons({ canSave, canExportModel, onExport }: ExportButtonsProps) {
  return (
    <>
      {modelKinds.map((kind) => (
        <button key={kind} type="button" disabled={!canExportModel} onClick={() => onExport(kind)}>
          {`${kind.toUpperCase()} ↓`}
        </button>
      ))}
      <button type="button" disabled={!canSave} onClick={() => onExport('json')}>
        Save project
      </button>
    </>
  );
}
