/**
 * Camera maths of the 3D view: where each standard view looks from, and how a model's box is
 * framed so that it fits whatever the shape of the view.
 */
import { MathUtils, Vector3, type Box3 } from 'three';

export type ViewName = 'perspective' | 'front' | 'top' | 'side';

export const viewNames: readonly ViewName[] = Object.freeze(['perspective', 'front', 'top', 'side']);

/** Vertical field of view of the perspective camera, degrees. */
export const fieldOfView = 45;
const halfFieldSine = Math.sin(MathUtils.degToRad(fieldOfView / 2));
/** Half the view's height (in its narrower direction) per metre of model diagonal. */
const framingMargin = 0.65;
/** Smaller models are framed as if their diagonal were this long, metres. */
export const minFrameSize = 0.01;

const directions: Readonly<Record<ViewName, Vector3>> = {
  front: new Vector3(0, 0, 1),
  top: new Vector3(0, 1, 0),
  side: new Vector3(1, 0, 0),
  perspective: new Vector3(1, 0.7, 1.2).normalize(),
};

/** Unit vector from the target towards the camera. */
export function viewDirection(view: ViewName): Vector3 {
  return directions[view].clone();
}

/** The camera's up vector: looking down, −Z points up the screen. */
export function viewUp(view: ViewName): Vector3 {
  return view === 'top' ? new Vector3(0, 0, -1) : new Vector3(0, 1, 0);
}

/** Only the perspective view orbits; the three flat views pan and zoom. */
export function isPerspective(view: ViewName): boolean {
  return view === 'perspective';
}

export interface Framing {
  target: Vector3;
  position: Vector3;
  up: Vector3;
  /** From the target to the camera, the same for both cameras. */
  distance: number;
  /** Half height of the orthographic frustum. */
  halfHeight: number;
  near: number;
  far: number;
  /** Uniform scale of the 20 m, 40-cell grid. */
  gridScale: number;
}

/**
 * Half height of the orthographic frustum that shows what the perspective camera shows at
 * `distance` (the two are tied the same way a framing ties them).
 */
export function halfHeightAt(distance: number): number {
  return distance * halfFieldSine;
}

/** Powers of ten that keep the grid's cells near a twentieth of the model's size. */
export function gridScaleFor(size: number): number {
  return 10 ** Math.floor(Math.log10(size)) / 10;
}

/**
 * How `view` frames the box at this aspect (width / height); null for an empty box. A view
 * narrower than it is tall moves back so that the model's width still fits.
 */
export function frameBox(box: Box3, view: ViewName, aspect: number): Framing | null {
  if (box.isEmpty()) return null;
  const size = Math.max(box.getSize(new Vector3()).length(), minFrameSize);
  const target = box.getCenter(new Vector3());
  const halfHeight = (framingMargin * size) / Math.min(aspect, 1);
  const distance = halfHeight / halfFieldSine;
  return {
    target,
    position: viewDirection(view).multiplyScalar(distance).add(target),
    up: viewUp(view),
    distance,
    halfHeight,
    near: Math.max(size / 1000, 0.0001),
    far: 100 * size + 100,
    gridScale: gridScaleFor(size),
  };
}

export interface FrustumSides {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export function orthographicSides(halfHeight: number, aspect: number): FrustumSides {
  return { left: -halfHeight * aspect, right: halfHeight * aspect, top: halfHeight, bottom: -halfHeight };
}
