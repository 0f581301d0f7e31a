/**
 * The presentation studio: a live preview of the model in the presentation scene, the controls
 * of its look and the media exports; for the model's owner also viewer links and viewer files,
 * for a viewer-page recipient the download of the visible model. It loads its own copy of the
 * model and frees it when it closes; it never changes the project.
 */
import { useEffect, useId, useRef, useState, type CSSProperties } from 'react';
import type { Object3D } from 'three';
import { disposeTree } from '../geometry/disposeTree';
import { friendlyError } from '../platform/friendlyError';
import { MessageLine } from '../platform/MessageLines';
import { saveBlob } from '../platform/saveBlob';
import { fileSlug } from './fileSlug';
import { PresentationRenderer } from './presentationRenderer';
import { hostedViewerNeededMessage, publicViewerAddress, viewerPageAddress } from './publicViewer';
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
import { videoExtension, videoSizeCap } from './turntableVideo';
import { canRecordVideo } from './videoEncoding';
import { loadStoredSettings, storeSettings } from './storedSettings';
import { maxTitleLength, writeViewerFile } from './viewerFile';
import { writeViewerLink } from './viewerLink';

/** Loads a fresh copy of the model to present; the studio owns and frees it. */
export type ModelLoader = (signal: AbortSignal) => Promise<Object3D>;

export interface WorkbenchProps {
  load: ModelLoader;
  title: string;
  initialSettings?: PresentationSettings;
  initialView?: ViewerCamera;
  /** The model's owner shares links and files and keeps the look for next time; a viewer downloads the GLB. */
  owner?: boolean;
}

type ExportKind = 'image' | 'video' | 'frames' | 'model' | 'file' | 'link';

const turntableDurations = [4, 8] as const;
type TurntableDuration = (typeof turntableDurations)[number];

export const workbenchNotices = {
  saved: 'Export saved.',
  fileSaved: 'Viewer file saved. Send it with the viewer address below.',
  /** Where there is no viewer address to send along. */
  fileSavedWithoutAddress: 'Viewer file saved. Any Pelmox viewer page opens it.',
  declined: 'Save canceled.',
  canceled: 'Export canceled. No file or link was created.',
  linkReady: 'Snapshot link ready. It stays unchanged when you edit the project.',
  copied: 'Viewer link copied.',
  copyByHand: 'Select and copy the link above.',
} as const;
const exportFailedMessage = 'Export failed.';

export const webglNeededMessage = 'Presentation needs WebGL. Enable hardware acceleration or try another device.';

const aspectChoices: readonly [PresentationAspect, string][] = [
  ['square', 'Square · 1:1'],
  ['landscape', 'Landscape · 16:9'],
  ['portrait', 'Portrait · 4:5'],
];

/** Height share of the screen that the preview may take. */
const previewScreenShare = 58;

export function Workbench({ load, title: initialTitle, initialSettings, initialView, owner = true }: WorkbenchProps) {
  const [settings, setSettings] = useState(() => (initialSettings ? sanitizePresentationSettings(initialSettings) : loadStoredSettings()));
  const [title, setTitle] = useState(() => initialTitle.slice(0, maxTitleLength));
  const [ready, setReady] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [exportKind, setExportKind] = useState<ExportKind | null>(null);
  const [progress, setProgress] = useState(0);
  const [link, setLink] = useState('');
  const [rotating, setRotating] = useState(false);
  const [duration, setDuration] = useState<TurntableDuration>(4);
  const [videoUrl, setVideoUrl] = useState('');
  const [canRecord, setCanRecord] = useState(false);
  const exporting = exportKind !== null;
  // Links and the viewer address only where a recipient can open them.
  const viewerBase = publicViewerAddress();
  const noLinksId = useId();

  const canvasRef = useRef<HTMLDivElement>(null);
  const rendererRef = useRef<PresentationRenderer | null>(null);
  const exportRef = useRef<AbortController | null>(null);
  const mounted = useRef(false);
  const settingsRef = useRef(settings);
  // The saved camera counts only for the first framing.
  const openingView = useRef(initialView);

  // Declared before the opening effect, so that a renderer made later starts with the latest settings.
  // A link shows the look it was made with, so any change of the look retires it.
  useEffect(() => {
    settingsRef.current = settings;
    rendererRef.current?.apply(settings);
    if (owner) storeSettings(settings);
    setLink('');
  }, [settings, owner]);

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

  // Whether a video can be made is known only after asking the platform's encoder, for the video's size.
  const videoSize = outputSize(settings, videoSizeCap);
  useEffect(() => {
    let current = true;
    void canRecordVideo(videoSize.width, videoSize.height).then((able) => {
      if (current) setCanRecord(able);
    });
    return () => {
      current = false;
    };
  }, [videoSize.width, videoSize.height]);

  // The previous recording's address is released when a new one comes and when the studio closes.
  useEffect(() => () => URL.revokeObjectURL(videoUrl), [videoUrl]);

  useEffect(() => {
    rendererRef.current?.rotate(rotating && !exporting);
  }, [rotating, exporting, ready]);

  const change = (fields: Partial<PresentationSettings>) => setSettings((current) => sanitizePresentationSettings({ ...current, ...fields }));

  const changeTitle = (text: string) => {
    setTitle(text);
    setLink('');
  };

  /** Renders or packs one output and saves it; a link is shown instead of saved. */
  async function runExport(kind: ExportKind): Promise<void> {
    const renderer = rendererRef.current;
    const model = renderer?.stage.root;
    if (!ready || !renderer || !model || exportRef.current) return;
    const controller = new AbortController();
    const { signal } = controller;
    exportRef.current = controller;
    setExportKind(kind);
    setProgress(0);
    setError('');
    setNotice('');
    const stem = fileSlug(title);
    try {
      let output: Blob;
      let fileName: string;
      if (kind === 'image') {
        output = await renderer.image(signal);
        fileName = `${stem}.png`;
      } else if (kind === 'video') {
        output = await renderer.video(duration, signal, setProgress);
        fileName = `${stem}-turntable.${videoExtension(output.type)}`;
      } else if (kind === 'frames') {
        output = await renderer.frames(signal, setProgress);
        fileName = `${stem}-turntable-frames.zip`;
      } else {
        const glb = await makeSnapshotModel(model, signal);
        if (kind === 'model') {
          output = glb;
          fileName = `${stem}.glb`;
        } else {
          output = await writeViewerFile({ title, settings: settingsRef.current, camera: renderer.view(), model: glb });
          fileName = `${stem}.pelmoxview`;
          if (kind === 'link') {
            if (!viewerBase) throw new Error(hostedViewerNeededMessage);
            const address = await writeViewerLink(output, viewerBase, signal);
            signal.throwIfAborted();
            if (mounted.current) {
              setLink(address);
              setNotice(workbenchNotices.linkReady);
            }
            return;
          }
        }
      }
      signal.throwIfAborted();
      if (kind === 'video' && mounted.current) setVideoUrl(URL.createObjectURL(output));
      const saved = await saveBlob(output, fileName);
      if (!mounted.current) return;
      if (!saved) setNotice(workbenchNotices.declined);
      else if (kind !== 'file') setNotice(workbenchNotices.saved);
      else setNotice(viewerBase ? workbenchNotices.fileSaved : workbenchNotices.fileSavedWithoutAddress);
    } catch (failure) {
      if (!mounted.current) return;
      if (signal.aborted) setNotice(workbenchNotices.canceled);
      else setError(friendlyError(failure) || exportFailedMessage);
    } finally {
      exportRef.current = null;
      if (mounted.current) setExportKind(null);
    }
  }

  async function copyLink(): Promise<void> {
    try {
      if (!navigator.clipboard) throw new Error('No clipboard');
      await navigator.clipboard.writeText(link);
      setNotice(workbenchNotices.copied);
    } catch {
      setNotice(workbenchNotices.copyByHand);
    }
  }

  async function shareLink(): Promise<void> {
    try {
      await navigator.share({ title, url: link });
    } catch (failure) {
      // The user closing the share sheet is no failure.
      if (!(failure instanceof DOMException && failure.name === 'AbortError')) setNotice(workbenchNotices.copyByHand);
    }
  }

  const still = outputSize(settings);
  const canShare = typeof navigator !== 'undefined' && typeof navigator.share === 'function';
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
            <input type="text" value={title} maxLength={maxTitleLength} onChange={(event) => changeTitle(event.target.value)} />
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

        <fieldset className="presentation-section" disabled={!ready || exporting}>
          <legend>Export a presentation</legend>
          <button type="button" className="primary" onClick={() => void runExport('image')}>
            {`Save PNG · ${still.width} × ${still.height}`}
          </button>
          <label className="field-label">
            Turntable duration
            <select value={duration} onChange={(event) => setDuration(Number(event.target.value) === 8 ? 8 : 4)}>
              {turntableDurations.map((seconds) => (
                <option key={seconds} value={seconds}>
                  {`${seconds} seconds`}
                </option>
              ))}
            </select>
          </label>
          <button type="button" disabled={!canRecord} onClick={() => void runExport('video')}>
            Record turntable video
          </button>
          <button type="button" onClick={() => void runExport('frames')}>
            Save turntable PNG frames
          </button>
          <p className="help">
            Video uses a solid background, up to 1080 px, in this device’s supported MP4 or WebM format. Keep the app visible during
            recording. PNG frames work without video recording: 36 frames at up to 512 px in a ZIP.
          </p>
        </fieldset>

        {/* The running export, the link it made and the message lines come before the sharing section: its notices
            speak of "the link above" and "the viewer address below". */}
        {exporting && (
          <div className="export-status" role="status">
            {exportStatus(exportKind)}
            {(exportKind === 'video' || exportKind === 'frames') && <progress max={1} value={progress} aria-label="Export progress" />}
            <button type="button" onClick={() => exportRef.current?.abort()}>
              Cancel export
            </button>
          </div>
        )}
        {link && (
          <div className="viewer-link">
            <label className="field-label">
              Viewer link
              <input type="text" readOnly value={link} onFocus={(event) => event.target.select()} />
            </label>
            <div className="presentation-actions">
              <button type="button" onClick={() => void copyLink()}>
                Copy viewer link
              </button>
              <a href={link} target="_blank" rel="noreferrer">
                Open viewer
              </a>
              {canShare && (
                <button type="button" onClick={() => void shareLink()}>
                  Share link…
                </button>
              )}
            </div>
          </div>
        )}
        <MessageLine kind="notice" text={notice} />
        <MessageLine kind="error" text={error} />
        {owner ? (
          <fieldset className="presentation-section" disabled={!ready || exporting}>
            <legend>Share a model viewer</legend>
            <p className="help">
              A read-only snapshot of visible geometry and materials. Hidden parts, prompts, internal names and history are excluded. Anyone
              with the link or file can view and copy the geometry.
            </p>
            <div className="presentation-actions">
              <button
                type="button"
                disabled={!viewerBase}
                aria-describedby={viewerBase ? undefined : noLinksId}
                onClick={() => void runExport('link')}
              >
                Create viewer link
              </button>
              <button type="button" onClick={() => void runExport('file')}>
                Save viewer file
              </button>
            </div>
            {viewerBase ? (
              <p className="help">
                Links carry compact models and may be truncated by some messaging apps. For larger models, send the viewer file and{' '}
                <a href={viewerPageAddress(viewerBase)} target="_blank" rel="noreferrer">
                  viewer address
                </a>
                . Up to 25 MB and 150,000 triangles. No upload or account needed; snapshots cannot be revoked.
              </p>
            ) : (
              <>
                <p className="help" id={noLinksId}>
                  {hostedViewerNeededMessage}
                </p>
                <p className="help">Up to 25 MB and 150,000 triangles. No upload or account needed; snapshots cannot be revoked.</p>
              </>
            )}
          </fieldset>
        ) : (
          <button type="button" disabled={!ready || exporting} onClick={() => void runExport('model')}>
            Download visible model · GLB
          </button>
        )}

        {videoUrl && (
          <div className="turntable-preview">
            <p className="field-label">Turntable preview</p>
            <video src={videoUrl} muted playsInline controls />
          </div>
        )}
      </div>
    </div>
  );
}

function exportStatus(kind: ExportKind): string {
  if (kind === 'video') return 'Recording turntable…';
  if (kind === 'frames') return 'Rendering frames…';
  return 'Preparing export…';
}
