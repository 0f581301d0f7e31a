import { useId, useRef } from 'react';
import { MessageLine } from '../platform/MessageLines';
import { useModalDialog } from '../platform/useModalDialog';
import { PrintChecks, sumOf } from './PrintChecks';
import { PrintPreview } from './PrintPreview';
import type { PrintPart, RepairOptions } from './printInput';
import type { RepairResult } from './repairPrint';
import { usePrintWorkspace } from './usePrintWorkspace';

export interface PrintWorkspaceProps {
  parts: readonly PrintPart[];
  name: string;
  onClose: () => void;
  onSave: (repair: RepairResult, signal: AbortSignal) => Promise<void>;
}

type NumberSetting = 'width' | 'depth' | 'height' | 'nozzle' | 'wall' | 'tolerance';

const profileFields: readonly [NumberSetting, string][] = [
  ['width', 'Bed width (mm)'],
  ['depth', 'Bed depth (mm)'],
  ['height', 'Build height (mm)'],
  ['nozzle', 'Nozzle diameter (mm)'],
  ['wall', 'Minimum wall (mm)'],
  ['tolerance', 'Weld tolerance (mm)'],
];

const repairSwitches: readonly [Exclude<keyof RepairOptions, 'holeSize'>, string][] = [
  ['clean', 'Remove duplicate and zero-area faces'],
  ['orient', 'Make adjacent face directions consistent'],
  ['reverse', 'Reverse negative-volume shells (may fill intentional cavities)'],
  ['cap', 'Cap small planar holes (may close intentional openings)'],
];

const numberText = (value: number) => (Number.isFinite(value) ? String(value) : '');
const mm = (value: number) => value.toFixed(3) + ' mm';

/** The modal "Prepare to print" workspace: checks, bed preview, repair preview and 3MF export of copies of the parts. */
export function PrintWorkspace({ parts, name, onClose, onSave }: PrintWorkspaceProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingId = useId();
  const state = usePrintWorkspace(parts, name, onSave);
  const { settings, options, analysis, repair, shownReport, running, saving } = state;
  const busy = running || saving;

  // Escape closes, except while the repaired copy is being saved.
  const { onCancel, onKeyDown } = useModalDialog(dialogRef, onClose, { isWorking: () => saving });

  const setNumber = (key: NumberSetting, text: string) => state.setSetting(key, text === '' ? Number.NaN : Number(text));
  const saveCopy = async () => {
    if (await state.saveCopy()) onClose();
  };

  return (
    <dialog ref={dialogRef} className="print-dialog" aria-labelledby={headingId} onCancel={onCancel} onKeyDown={onKeyDown}>
      <header className="print-header">
        <div>
          <p className="print-kicker">MAKER WORKSPACE</p>
          <h2 id={headingId}>Prepare to print</h2>
          <p className="print-meta">{name} · visible parts only</p>
        </div>
        <button type="button" disabled={saving} onClick={onClose}>
          Close printing
        </button>
      </header>

      <div className="print-columns">
        <section className="print-column" aria-label="Print preview and dimensions">
          {shownReport ? (
            <>
              <PrintPreview parts={state.shownParts} report={shownReport} settings={settings} />
              <p className="print-note">Drag to orbit · Pinch to zoom · Orange: edge issues · Pink: thin-wall samples</p>
              <dl className="print-dimensions" aria-label="Model dimensions">
                <div>
                  <dt>Width X</dt>
                  <dd>{mm(shownReport.size[0])}</dd>
                </div>
                <div>
                  <dt>Depth Z</dt>
                  <dd>{mm(shownReport.size[2])}</dd>
                </div>
                <div>
                  <dt>Height Y</dt>
                  <dd>{mm(shownReport.size[1])}</dd>
                </div>
              </dl>
              <p className="print-note">
                {shownReport.triangles.toLocaleString()} triangles · {parts.length} parts · {sumOf(shownReport, 'shells')} separate mesh shells
              </p>
              {shownReport.fits ? (
                <p className="print-ok">Fits the specified build volume at this placement.</p>
              ) : (
                <p className="error">Exceeds the specified build volume or lies outside the bed. Resize or reposition in the editor.</p>
              )}
            </>
          ) : (
            <p className="print-note">Run checks to view dimensions and the print bed.</p>
          )}

          {repair && (
            <>
              <div className="print-views" role="group" aria-label="Shown geometry">
                <button type="button" aria-pressed={!state.showRepair} disabled={busy} onClick={() => state.setShowRepair(false)}>
                  Original
                </button>
                <button type="button" aria-pressed={state.showRepair} disabled={busy} onClick={() => state.setShowRepair(true)}>
                  Repair preview
                </button>
              </div>
              <p className="print-note">
                {repair.removed} faces removed · {repair.flipped} faces reversed · {repair.capped} loops capped · {repair.skipped} loops skipped
              </p>
            </>
          )}

          <details className="print-profile">
            <summary>Printer and material assumptions</summary>
            <fieldset disabled={busy}>
              <legend>Generic FDM profile — verify for your machine</legend>
              {profileFields.map(([key, label]) => (
                <label key={key}>
                  {label}
                  <input type="number" step="any" value={numberText(settings[key])} onChange={(event) => setNumber(key, event.target.value)} />
                </label>
              ))}
              <label>
                Material / process note
                <input
                  type="text"
                  maxLength={100}
                  value={settings.material}
                  onChange={(event) => state.setSetting('material', event.target.value)}
                />
              </label>
              <label className="print-check">
                <input type="checkbox" checked={settings.center} onChange={(event) => state.setSetting('center', event.target.checked)} />
                Center and place on bed for export
              </label>
            </fieldset>
          </details>
          <p className="print-note">
            Assuming {settings.material}: {numberText(settings.nozzle)} mm nozzle, {numberText(settings.wall)} mm minimum wall. These are
            editable assumptions, not a certified printer preset. Model stays unchanged; 3MF uses millimeters and Z-up.
          </p>
        </section>

        <section className="print-column" aria-label="Geometry checks">
          <h3>Geometry checks</h3>
          <button type="button" disabled={busy} onClick={() => void state.run('analyze')}>
            Run geometry checks
          </button>
          {shownReport && (
            <PrintChecks shown={shownReport} original={repair ? analysis : undefined} repairShown={state.showRepair} />
          )}

          <details className="print-repair" open>
            <summary>Repair preview</summary>
            <fieldset disabled={busy || !analysis}>
              {repairSwitches.map(([key, label]) => (
                <label key={key} className="print-check">
                  <input type="checkbox" checked={options[key]} onChange={(event) => state.setOption(key, event.target.checked)} />
                  {label}
                </label>
              ))}
              {options.cap && (
                <label>
                  Maximum hole diameter (mm)
                  <input
                    type="number"
                    min={0.01}
                    max={50}
                    step="any"
                    value={numberText(options.holeSize)}
                    onChange={(event) => state.setOption('holeSize', event.target.value === '' ? Number.NaN : Number(event.target.value))}
                  />
                </label>
              )}
              <button type="button" onClick={() => void state.run('repair')}>
                Preview repairs
              </button>
            </fieldset>
            <p className="print-note">
              Preview first. Saving creates a new project and converts only repaired parts to stored meshes with one base color per part. Undo
              restores the original shapes. Locked parts cannot be repaired. Vertices within the weld grid may merge; complex holes are skipped.
            </p>
          </details>

          <details>
            <summary>What these checks cannot prove</summary>
            <p className="print-note">
              This is a bounded mesh inspection, not a printability guarantee. Maximum 150,000 visible triangles; topology uses a{' '}
              {numberText(settings.tolerance)} mm rounding grid per part. Grid boundaries can miss nearby vertices and merged vertices can change
              small features.
            </p>
            <p className="print-note">
              Wall thickness uses at most 4,096 face-center inward rays on closed, consistently oriented positive-volume parts. It can miss small
              features and gives no result for open or reversed meshes. No self-intersection, vertex-manifoldness, shell overlap, cavity nesting,
              overhang, support, strength, shrinkage or toolpath analysis is performed. Edge overlays show up to 2,000 edges per part and
              thin-wall overlays up to 256 samples per part.
            </p>
            <p className="print-note">
              Check your material, nozzle, layer height, fit and orientation in a slicer. 3MF includes geometry and placement only; colors,
              textures and machine settings are not included. Separate shells are topological components, not proof of physically detached
              pieces.
            </p>
          </details>
        </section>
      </div>

      <footer className="print-footer pinned-footer">
        <MessageLine kind="notice" text={state.notice} />
        <MessageLine kind="error" text={state.error} />
        {running && (
          <button type="button" onClick={state.cancel}>
            Cancel checks
          </button>
        )}
        <button type="button" disabled={busy || !repair || repair.changed.length === 0} onClick={() => void saveCopy()}>
          Save repaired copy
        </button>
        <button type="button" className="primary" disabled={busy || !shownReport?.exportable} onClick={() => void state.run('export')}>
          Export {state.showRepair ? 'preview ' : ''}3MF
        </button>
      </footer>
    </dialog>
  );
}

