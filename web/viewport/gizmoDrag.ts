/**
 * The gizmo's drag protocol. While the pointer drags, the built objects move on screen; on
 * release they snap back and the new transform is reported once, for the owner to commit.
 * Escape, losing the window or a cancelled pointer abandon the drag with nothing reported.
 */
import { MathUtils, Matrix4, type Object3D } from 'three';
import { worldDeltaToLocal } from '../geometry/builtModel';
import type { PartPath, PathChange, TransformChange, Vec3 } from '../scene/types';
import type { PointerSpot } from './picking';
import { refreshOutlines } from './selectionDisplay';
import type { ViewportStage } from './viewportStage';

export type FullTransform = Required<TransformChange>;

/** An object's local transform in the document's terms (rotation in degrees, Euler X-Y-Z). */
export function readTransform(object: Object3D): FullTransform {
  const { x, y, z } = object.rotation;
  return {
    position: object.position.toArray() as Vec3,
    rotation: [x, y, z].map((angle) => MathUtils.radToDeg(angle)) as Vec3,
    scale: object.scale.toArray() as Vec3,
  };
}

/** Sets the given parts of an object's local transform and brings its world matrices up to date. */
export function writeTransform(object: Object3D, transform: TransformChange): void {
  if (transform.position) object.position.fromArray(transform.position);
  if (transform.rotation) {
    const [x, y, z] = transform.rotation.map((angle) => MathUtils.degToRad(angle)) as Vec3;
    object.rotation.set(x, y, z, 'XYZ');
  }
  if (transform.scale) object.scale.fromArray(transform.scale);
  object.updateWorldMatrix(true, true);
}

export interface DragReports {
  dragging(active: boolean): void;
  /** One part moved: its new local transform, in its parent's frame. */
  transformed(path: PartPath, change: FullTransform): void;
  /** Several parts moved: each one's change in its parent's frame. */
  transformedBatch(changes: PathChange[]): void;
  /** The view's alert line: a message, or "" to clear it. */
  alert(message: string): void;
}

/** The last press on the view, shared with picking. */
export interface PointerRecord {
  press: PointerSpot | null;
  /** The last press started a gizmo drag, so its release picks nothing. */
  suppressPick: boolean;
}

export interface GizmoDrag {
  pointer: PointerRecord;
  /** Abandons a running drag: everything back in place, nothing reported. */
  cancel(): void;
  dispose(): void;
}

interface DragTarget {
  object: Object3D;
  local: FullTransform;
  world: Matrix4;
}

function nodePathOf(object: Object3D): PartPath | null {
  const path = (object.userData as { nodePath?: unknown }).nodePath;
  return typeof path === 'string' ? path : null;
}

export function attachGizmoDrag(stage: ViewportStage, reports: DragReports): GizmoDrag {
  const { transform, controls } = stage;
  const pointer: PointerRecord = { press: null, suppressPick: false };
  let startTransform: FullTransform | null = null;
  const startMatrix = new Matrix4();
  let targets: DragTarget[] = [];
  let moved = false;
  let batch: PathChange[] = [];
  let dragError = '';

  const restore = () => {
    for (const target of targets) writeTransform(target.object, target.local);
    if (transform.object && startTransform) writeTransform(transform.object, startTransform);
    refreshOutlines(stage);
  };

  const onMouseDown = () => {
    pointer.suppressPick = true;
    moved = false;
    dragError = '';
    batch = [];
    stage.model?.updateWorldMatrix(true, true);
    targets = stage.targets.map((object) => ({ object, local: readTransform(object), world: object.matrixWorld.clone() }));
    const carrier = transform.object;
    if (carrier) {
      carrier.updateWorldMatrix(true, false);
      startMatrix.copy(carrier.matrixWorld);
      startTransform = readTransform(carrier);
    }
    reports.dragging(true);
  };

  const onDraggingChanged = () => {
    controls.enabled = !transform.dragging;
  };

  const onChange = () => {
    stage.dirty = true;
  };

  /** Moves every selected part with the pivot, about the centre of the selection in world axes. */
  const followPivot = (model: Object3D) => {
    stage.pivot.updateWorldMatrix(true, false);
    const delta = stage.pivot.matrixWorld.clone().multiply(startMatrix.clone().invert());
    const starts = new Map<PartPath, Matrix4>();
    for (const target of targets) {
      const path = nodePathOf(target.object);
      if (path !== null) starts.set(path, target.world);
    }
    try {
      const changes = worldDeltaToLocal(model, [...starts.keys()], delta, starts);
      for (const { path, change } of changes) {
        const target = targets.find((candidate) => nodePathOf(candidate.object) === path);
        if (target) writeTransform(target.object, change);
      }
      batch = changes;
      dragError = '';
    } catch (error) {
      // The parts keep their last good placement; the message waits for the release.
      dragError = error instanceof Error ? error.message : String(error);
    }
  };

  const onObjectChange = () => {
    moved = true;
    if (transform.object === stage.pivot && stage.model) followPivot(stage.model);
    refreshOutlines(stage);
  };

  const onMouseUp = () => {
    const carrier = transform.object;
    const final = carrier ? readTransform(carrier) : null;
    restore();
    startTransform = null;
    reports.dragging(false);
    if (moved && dragError !== '') reports.alert(dragError);
    else if (moved && carrier && final) {
      reports.alert('');
      if (carrier === stage.pivot) reports.transformedBatch(batch);
      else {
        const path = nodePathOf(carrier);
        if (path !== null) reports.transformed(path, final);
      }
    }
    targets = [];
  };

  transform.addEventListener('mouseDown', onMouseDown);
  transform.addEventListener('dragging-changed', onDraggingChanged);
  transform.addEventListener('change', onChange);
  transform.addEventListener('objectChange', onObjectChange);
  transform.addEventListener('mouseUp', onMouseUp);

  return {
    pointer,
    cancel() {
      if (!transform.dragging) return;
      restore();
      startTransform = null;
      moved = false;
      targets = [];
      // No later move or release of this pointer acts on the gizmo.
      transform.dragging = false;
      transform.axis = null;
      controls.enabled = true;
      reports.dragging(false);
    },
    dispose() {
      transform.removeEventListener('mouseDown', onMouseDown);
      transform.removeEventListener('dragging-changed', onDraggingChanged);
      transform.removeEventListener('change', onChange);
      transform.removeEventListener('objectChange', onObjectChange);
      transform.removeEventListener('mouseUp', onMouseUp);
    },
  };
}
