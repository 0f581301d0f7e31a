/** Which part a click or tap on the view picks. */
import { Raycaster, Vector2, type Camera, type Object3D } from 'three';
import { isVisibleInTree } from '../geometry/exportGeometry';
import type { PartPath } from '../scene/types';

/** A press and release further apart than this (client pixels) orbit or pan; they never pick. */
export const clickTolerance = 5;

export interface PointerSpot {
  x: number;
  y: number;
}

export function isClick(press: PointerSpot, release: PointerSpot): boolean {
  return Math.hypot(release.x - press.x, release.y - press.y) <= clickTolerance;
}

export interface ViewRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A client point in the normalised device coordinates of the view's rectangle. */
export function pointerNdc(spot: PointerSpot, rect: ViewRect): Vector2 {
  return new Vector2(((spot.x - rect.left) / rect.width) * 2 - 1, -((spot.y - rect.top) / rect.height) * 2 + 1);
}

/** The part an object stands for: its own path, or for an imported primitive its mesh part's path. */
export function partPathOf(object: Object3D): PartPath | null {
  const { nodePath, selectionPath } = object.userData as { nodePath?: unknown; selectionPath?: unknown };
  if (typeof nodePath === 'string') return nodePath;
  return typeof selectionPath === 'string' ? selectionPath : null;
}

const raycaster = new Raycaster();

/**
 * The innermost part under the point: the nearest hit on the model that is visible through all
 * its ancestors (a hidden part in front is passed over), or null.
 */
export function pickPart(model: Object3D, camera: Camera, ndc: Vector2): PartPath | null {
  raycaster.setFromCamera(ndc, camera);
  const hit = raycaster.intersectObject(model, true).find((candidate) => isVisibleInTree(candidate.object));
  return hit ? partPathOf(hit.object) : null;
}
