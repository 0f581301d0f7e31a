/**
 * Read-only questions to the built model of a document: where a part's object is, how large it
 * is in its own frame and in the world, and how a world-space change reads in each part's frame.
 */
import { Box3, Matrix4, Vector3, type BufferAttribute, type BufferGeometry, type InterleavedBufferAttribute, type Object3D } from 'three';
import { topmostPaths } from '../scene/addressing';
import { decomposeTransform } from '../scene/transform';
import type { PartPath, PathChange, Vec3 } from '../scene/types';

export const viewportBuildingMessage = 'Wait for the viewport to finish building.';

/** The object the builder made for the part at `path` (the last one met in a depth-first walk), or null. */
export function findPartObject(root: Object3D, path: PartPath): Object3D | null {
  let found: Object3D | null = null;
  root.traverse((object) => {
    if (object.userData.nodePath === path) found = object;
  });
  return found;
}

function requirePartObject(root: Object3D, path: PartPath): Object3D {
  const object = findPartObject(root, path);
  if (!object) throw new Error(viewportBuildingMessage);
  return object;
}

function positionsOf(object: Object3D): BufferAttribute | InterleavedBufferAttribute | undefined {
  return (object as { geometry?: BufferGeometry }).geometry?.getAttribute('position');
}

/**
 * Every vertex of the object and its descendants (hidden ones included) in the frame given by
 * `frame` × world. World matrices must be current.
 */
function vertexBox(object: Object3D, frame: Matrix4): Box3 {
  const box = new Box3();
  const point = new Vector3();
  const toFrame = new Matrix4();
  object.traverse((part) => {
    const positions = positionsOf(part);
    if (!positions) return;
    toFrame.multiplyMatrices(frame, part.matrixWorld);
    for (let i = 0; i < positions.count; i += 1) box.expandByPoint(point.fromBufferAttribute(positions, i).applyMatrix4(toFrame));
  });
  return box;
}

/** The extent of the object's vertices along its own axes, without its own scale; [0, 0, 0] without vertices. */
export function ownFrameSize(object: Object3D): Vec3 {
  object.updateWorldMatrix(true, true);
  const box = vertexBox(object, object.matrixWorld.clone().invert());
  return box.isEmpty() ? [0, 0, 0] : (box.getSize(new Vector3()).toArray() as Vec3);
}

/** The exact world-space box of each part's vertices, in the order of the paths. */
export function partWorldBoxes(root: Object3D, paths: readonly PartPath[]): Box3[] {
  root.updateWorldMatrix(true, true);
  const identity = new Matrix4();
  return paths.map((path) => vertexBox(requirePartObject(root, path), identity));
}

/**
 * The local transform each topmost part needs so that it moves by the world-space `delta`
 * while keeping its place in the hierarchy: inverse(parent world) × delta × start world.
 * `starts` holds the world matrices at the start of a drag; without one a part's current
 * world matrix is used.
 */
export function worldDeltaToLocal(
  root: Object3D,
  paths: readonly PartPath[],
  delta: Matrix4,
  starts?: ReadonlyMap<PartPath, Matrix4>,
): PathChange[] {
  root.updateWorldMatrix(true, true);
  return topmostPaths(paths).map((path) => {
    const object = requirePartObject(root, path);
    if (!object.parent) throw new Error(viewportBuildingMessage);
    const start = starts?.get(path) ?? object.matrixWorld;
    const local = object.parent.matrixWorld.clone().invert().multiply(delta).multiply(start);
    return { path, change: decomposeTransform(local) };
  });
}
