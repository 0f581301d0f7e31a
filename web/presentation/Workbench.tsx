/**
 * The presentation studio as the viewer page shows it: a live preview of the model in the
 * presentation scene, the controls of its look, and the download of the visible model. It
 * loads its own copy of the model and frees it when it closes; it stores nothing.
 */
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import type { Object3D } from 'three';
import { disposeTree } from '../geometry/disposeTree';
import { friendlyError } from '../shell/friendlyError';
import { saveBlob } from '../shell/saveBlob';
import { fileSlug } from './fileSlug';
import { PresentationRenderer } from './presentationRenderer';
import {
  maxExposure,
  minExposure,
  outputSize,
  presentationPresets,
  sanitizePresentationSettings,
  type PresentationAspect,
  type PresentationSettings,
  type ViewerCamera,
} from './settings';
import { makeSnapshotModel } from './snapshotModel';
import { maxTitleLength } from './viewerFile';

/** Loads a fresh copy of the model to present; the studio owns and frees it. */
export type ModelLoader = (signal: AbortSignal) => Promise<Object3D>;

export interface WorkbenchProps {
  load: ModelLoader;
  title: string;
  initialSettings?: PresentationSettings;
  initialView?: ViewerCamera;
}

export const webglNeededMessage = 'Presentation needs WebGL. Enable hardware acceleration or try another device.';

const aspectChoices: readonly [PresentationAspect, string][] = [
  ['square', 'Square · 1:1'],
  ['landscape', 'Landscape · 16:9'],
  ['portrait', 'Portrait · 4:5'],
];

/** Height share of the screen that the preview may take. */
const previewScreenShare = 58;

export function Workbench({ load, title: initialTitle, initialSettings, initialView }: WorkbenchProps) {
  const [settings, setSettings] = useState(() => sanitizePresentationSettings(initialSettings));
  const [title, setTitle] = useState(() => initialTitle.slice(0, maxTitleLength));
  const [ready, setReady] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [exporting, setExporting] = useState(false);
  const [rotating, setRotating] = useState(false);

  const canvasRef = useRef<HTMLDivElement>(null);
  const rendererRef = useRef<PresentationRenderer | null>(null);
  const exportRef = useRef<AbortController | null>(null);
  const mounted = useRef(false);
  const settingsRef = useRef(settings);
  // The saved camera counts only for the first framing.
  const openingView = useRef(initialView);

  // Declared before the opening effect, so that a renderer made later starts with the latest settings.
  useEffect(() => {
    settingsRef.current = settings;
    rendererRef.current?.apply(settings);
  }, [settings]);

  useEffect(() => {
    const host = canvasRef.current;
    if (!host) return;
    mounted.current = true;
    setReady(false);
    setError('');
    let renderer: PresentationRenderer;
    try {
      renderer = new PresentationRenderer(host, settingsRef.current, (message) => {
        setError(message);
        setReady(false);
        exportRef.current?.abort();
      });
    } catch {
      setError(webglNeededMessage);
      return;
    }
    rendererRef.current = renderer;
    const controller = new AbortController();
    load(controller.signal).then(
      (model) => {
        if (controller.signal.aborted) {
          disposeTree(model);
          return;
        }
        try {
          renderer.setModel(model, openingView.current);
          setReady(true);
        } catch (failure) {
          setError(friendlyError(failure));
        }
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setError(friendlyError(failure));
      },
    );
    return () => {
      mounted.current = false;
      controller.abort();
      exportRef.current?.abort();
      renderer.dispose();
      rendererRef.current = null;
    };
  }, [load]);

  useEffect(() => {
    rendererRef.current?.rotate(rotating && !exporting);
  }, [rotating, exporting, ready]);

  const change = (fields: Partial<PresentationSettings>) => setSettings((current) => sanitizePresentationSettings({ ...current, ...fields }));

  async function downloadModel(): Promise<void> {
    const model = rendererRef.current?.stage.root;
    if (!ready || !model || exportRef.current) return;
    const controller = new AbortController();
    exportRef.current = controller;
    setExporting(true);
    setError('');
    setNotice('');
    try {
      const glb = await makeSnapshotModel(model, controller.signal);
      const saved = await saveBlob(glb, `${fileSlug(title)}.glb`);
      if (mounted.current) setNotice(saved ? 'Export saved.' : 'Save canceled.');
    } catch (failure) {
      if (!mounted.current) return;
      if (controller.signal.aborted) setNotice('Export canceled. No file or link was created.');
      else setError(friendlyError(failure) || 'Export failed.');
    } finally {
      exportRef.current = null;
      if (mounted.current) setExporting(false);
    }
  }

  const still = outputSize(settings);
  const canvasStyle: CSSProperties = {
    aspectRatio: `${still.width} / ${still.height}`,
    width: `min(100%, ${(previewScreenShare * still.width) / still.height}vh)`,
  };

  return (
    <div className="workbench">
      <div className="presentation-preview">
        <div ref={canvasRef} className={settings.transparent ? 'presentation-canvas checkerboard' : 'presentation-canvas'} style={canvasStyle} />
        {!ready && !error && (
          <p className="presentation-status" role="status">
            Preparing presentation…
          </p>
        )}
        <div className="presentation-actions">
          <button type="button" disabled={!ready || exporting} onClick={() => rendererRef.current?.fit()}>
            Fit presentation
          </button>
          <label className="check">
            <input type="checkbox" checked={rotating} disabled={!ready || exporting} onChange={(event) => setRotating(event.target.checked)} />
            Rotate preview
          </label>
        </div>
        <p className="help">Drag to orbit · Pinch or scroll to zoom. The model and edit history stay unchanged.</p>
      </div>

      <div className="presentation-controls">
        <fieldset className="presentation-section" disabled={exporting}>
          <legend>Set the scene</legend>
          <label className="field-label">
            Presentation title
            <input type="text" value={title} maxLength={maxTitleLength} onChange={(event) => setTitle(event.target.value)} />
          </label>
          <div className="preset-buttons" role="group" aria-label="Lighting presets">
            {presentationPresets.map((preset) => (
              <button key={preset.id} type="button" aria-pressed={settings.preset === preset.id} onClick={() => change({ preset: preset.id })}>
                {preset.name}
              </button>
            ))}
          </div>
          <label className="field-label color-control">
            Background color
            <input type="color" value={settings.background.toLowerCase()} onChange={(event) => change({ background: event.target.value })} />
          </label>
          <label className="field-label">
            {`Exposure ${settings.exposure.toFixed(2)}×`}
            <input
              type="range"
              min={minExposure}
              max={maxExposure}
              step={0.05}
              value={settings.exposure}
              aria-label="Exposure"
              aria-valuetext={`${settings.exposure.toFixed(2)} times`}
              onChange={(event) => change({ exposure: Number(event.target.value) })}
            />
          </label>
          <label className="field-label">
            Image shape
            <select value={settings.aspect} onChange={(event) => change({ aspect: event.target.value as PresentationAspect })}>
              {aspectChoices.map(([aspect, label]) => (
                <option key={aspect} value={aspect}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field-label">
            Image resolution
            <select value={settings.pixels} onChange={(event) => change({ pixels: Number(event.target.value) as PresentationSettings['pixels'] })}>
              <option value={1024}>1024 px</option>
              <option value={2048}>2048 px</option>
            </select>
          </label>
          <label className="check">
            <input type="checkbox" checked={settings.transparent} onChange={(event) => change({ transparent: event.target.checked })} />
            Transparent PNG background
          </label>
          <label className="check">
            <input type="checkbox" checked={settings.shadow} onChange={(event) => change({ shadow: event.target.checked })} />
            Ground shadow
          </label>
        </fieldset>

        <button type="button" disabled={!ready || exporting} onClick={() => void downloadModel()}>
          Download visible model · GLB
        </button>

        {exporting && (
          <div className="export-status" role="status">
            Preparing export…
            <button type="button" onClick={() => exportRef.current?.abort()}>
              Cancel export
            </button>
          </div>
        )}
        {notice && (
          <div className="notice" role="status">
            {notice}
          </div>
        )}
        {error && (
          <div className="error" role="alert">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
