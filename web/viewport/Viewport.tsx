/**
 * The interactive 3D view of one scene document. It builds each document it is given in a build
 * worker and shows the result; picks and gizmo drags go to its owner as callbacks, and it never
 * edits a document itself.
 */
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { BuiltModel } from '../geometry/build';
import type { BuildAsset } from '../geometry/buildInWorker';
import { buildInWorker } from '../store/storedBuild';
import { disposeTree } from '../geometry/disposeTree';
import type { PartPath, PathChange, SceneDocument } from '../scene/types';
import { chooseView, fitCamera, frameNewModel, resizeCameras } from './cameras';
import type { ViewName } from './framing';
import { attachGizmoDrag, type FullTransform } from './gizmoDrag';
import { renderFrame, startFrameLoop } from './renderLoop';
import { applySelection, selectionKey, type GizmoMode } from './selectionDisplay';
import { captureView, type CaptureFunction } from './thumbnails';
import { listenToView } from './viewEvents';
import {
  contextLostMessage,
  createViewportState,
  disposeViewportState,
  webglUnavailableMessage,
  type ViewportState,
} from './viewportState';
import { clearModel, showModel } from './viewportStage';

export const buildingText = 'Building geometry…';
export const fitModelLabel = 'Fit model';

/** A build is now shown (with the very document it was built from), or the view holds no model. */
export type RootReport = (...shown: [model: BuiltModel, doc: SceneDocument] | [model: null]) => void;

export interface ViewportProps {
  /** The document to show; null shows nothing. */
  doc?: SceneDocument | null;
  /** Assets not stored yet that the build may use. */
  supplemental?: readonly BuildAsset[];
  /** One selected part, used only without `selection`. */
  selected?: PartPath;
  /** The selected parts (topmost paths). */
  selection?: readonly PartPath[];
  /** A click or tap picked a part, or empty space (null). */
  onSelect?: (path: PartPath | null, additive: boolean) => void;
  onRoot?: RootReport;
  /** The view's picture taker after set-up, null at unmount. */
  onCapture?: (capture: CaptureFunction | null) => void;
  /** A one-part gizmo drag ended; without it no gizmo is ever shown. */
  onTransform?: (path: PartPath, change: FullTransform) => void;
  /** A several-part gizmo drag ended; each change is in its part's parent frame. */
  onTransformBatch?: (changes: PathChange[]) => void;
  onDragging?: (dragging: boolean) => void;
  mode?: GizmoMode;
  /** Move snap step in metres; 0 turns all gizmo snapping off. */
  snap?: number;
  view?: ViewName;
  /** No gizmo while set. */
  disabled?: boolean;
}

export function Viewport(props: ViewportProps) {
  const { doc = null, supplemental, mode = 'translate', snap = 0, view = 'perspective', disabled = false } = props;
  const key = selectionKey(props.selection, props.selected);
  const gizmoAllowed = props.onTransform !== undefined && !disabled;

  const containerRef = useRef<HTMLDivElement>(null);
  const stateRef = useRef<ViewportState | null>(null);
  // Callbacks are read when they fire, so a new callback never restarts anything.
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });

  const [error, setError] = useState('');
  const [contextLost, setContextLost] = useState(false);
  const [building, setBuilding] = useState(false);
  const [builds, setBuilds] = useState(0);

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    let state: ViewportState;
    try {
      state = createViewportState(container);
    } catch {
      setError(webglUnavailableMessage);
      return;
    }
    stateRef.current = state;
    const capture: CaptureFunction = () => captureView(state);
    latest.current.onCapture?.(capture);

    const resize = new ResizeObserver(() => {
      const width = Math.max(container.clientWidth, 1);
      const height = Math.max(container.clientHeight, 1);
      state.renderer.setSize(width, height, false);
      resizeCameras(state, width, height);
    });
    resize.observe(container);

    const drag = attachGizmoDrag(state, {
      dragging: (active) => latest.current.onDragging?.(active),
      transformed: (path, change) => latest.current.onTransform?.(path, change),
      transformedBatch: (changes) => latest.current.onTransformBatch?.(changes),
      alert: setError,
    });
    const stopListening = listenToView(state, drag, container, {
      picking: () => latest.current.onSelect !== undefined,
      select: (path, additive) => latest.current.onSelect?.(path, additive),
      contextLost: () => setContextLost(true),
    });
    const stopLoop = startFrameLoop(() => {
      const moved = state.controls.update();
      renderFrame(state, moved, document.hidden, () => state.renderer.render(state.scene, state.camera));
    });

    return () => {
      stopLoop();
      resize.disconnect();
      stopListening();
      drag.dispose();
      disposeViewportState(state);
      stateRef.current = null;
      latest.current.onRoot?.(null);
      latest.current.onCapture?.(null);
    };
  }, []);

  useEffect(() => {
    const state = stateRef.current;
    if (!state) return;
    // The selection as it is when the document arrives: a committed edit of selected parts keeps
    // the camera still. A new selection alone does not rebuild.
    const keepView = state.model !== null && key !== '';
    latest.current.onRoot?.(null);
    clearModel(state);
    if (!doc) {
      setBuilding(false);
      return;
    }
    setBuilding(true);
    setError('');
    const controller = new AbortController();
    buildInWorker(doc, controller.signal, supplemental)
      .then(
        (model) => {
          if (controller.signal.aborted || stateRef.current !== state) {
            disposeTree(model);
            return;
          }
          showModel(state, model);
          frameNewModel(state, keepView);
          latest.current.onRoot?.(model, doc);
          setBuilds((count) => count + 1);
        },
        (failure: unknown) => {
          if (!controller.signal.aborted) setError(failure instanceof Error ? failure.message : String(failure));
        },
      )
      .finally(() => {
        if (!controller.signal.aborted) setBuilding(false);
      });
    return () => controller.abort();
  }, [doc, supplemental]);

  useEffect(() => {
    const state = stateRef.current;
    if (state) applySelection(state, { key, mode, snap, gizmoAllowed });
  }, [key, builds, mode, snap, gizmoAllowed]);

  useEffect(() => {
    const state = stateRef.current;
    if (state) chooseView(state, view);
  }, [view]);

  // Once the context is gone nothing can be drawn again, so its notice outlasts later builds.
  const alert = contextLost ? contextLostMessage : error;
  return (
    <div className="viewport-wrap">
      <div className="viewport" ref={containerRef} />
      {doc ? (
        <button type="button" className="frame-button" onClick={() => stateRef.current && fitCamera(stateRef.current)}>
          {fitModelLabel}
        </button>
      ) : null}
      {building ? (
        <div className="viewport-status" role="status">
          {buildingText}
        </div>
      ) : null}
      {alert ? (
        <div className="viewport-error" role="alert">
          {alert}
        </div>
      ) : null}
    </div>
  );
}
