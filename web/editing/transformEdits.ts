/** Position, rotation and scale edits: the gizmo, the precision inspector and the world-space tools end here. */
import { assertUnlocked, resolvePartPath } from '../scene/addressing';
import type { PartPath, PathChange, SceneDocument, SceneNode, TransformChange, Vec3 } from '../scene/types';
import { replaceNodeAt } from './nodeEdits';
import { idsAt, type EditResult } from './workingCopy';

export type TransformKey = keyof TransformChange;

/** An axis of a part's frame or of the world: 0 X, 1 Y, 2 Z. */
export type Axis = 0 | 1 | 2;

const maxPositionMagnitude = 1000;
const minScaleMagnitude = 0.001;
const maxScaleMagnitude = 10;
/** Below this an own-frame extent counts as none. */
export const minThickness = 1e-10;

export const positionRangeMessage = 'Position must be within ±1,000 meters.';
export const scaleRangeMessage = 'Scale magnitude must be between 0.001 and 10. No changes were applied.';
export const nonPositiveSizeMessage = 'Dimensions must be greater than zero.';
export const noThicknessMessage = 'This part has no thickness on that axis.';

export function finiteTripleMessage(key: TransformKey): string {
  return `Enter three finite numbers for ${key}`;
}

const transformKeys: ReadonlySet<string> = new Set<TransformKey>(['position', 'rotation', 'scale']);

function isTransformKey(key: string): key is TransformKey {
  return transformKeys.has(key);
}

function isFiniteTriple(value: unknown): value is Vec3 {
  return Array.isArray(value) && value.length === 3 && value.every((entry) => Number.isFinite(entry));
}

/**
 * Transforms computed through matrices (ungrouping, mirroring, multi-part drags) can miss a
 * limit they land on in the last bits (10.000000000000002); this much relative slack keeps
 * them allowed, and the normaliser then clamps them onto the limit.
 */
const limitSlack = 1e-9;

export function positionInRange(value: number): boolean {
  return Math.abs(value) <= maxPositionMagnitude * (1 + limitSlack);
}

export function scaleInRange(value: number): boolean {
  const magnitude = Math.abs(value);
  return magnitude >= minScaleMagnitude * (1 - limitSlack) && magnitude <= maxScaleMagnitude * (1 + limitSlack);
}

/**
 * The change's transform keys, checked in the change's own key order, as fresh triples. Other
 * keys are ignored, so a change can never touch a part's ID, flags or geometry.
 */
function checkedChange(change: TransformChange): TransformChange {
  const checked: TransformChange = {};
  for (const key of Object.keys(change)) {
    if (!isTransformKey(key) || change[key] === undefined) continue;
    const value: unknown = change[key];
    if (!isFiniteTriple(value)) throw new Error(finiteTripleMessage(key));
    if (key === 'position' && !value.every(positionInRange)) throw new Error(positionRangeMessage);
    if (key === 'scale' && !value.every(scaleInRange)) throw new Error(scaleRangeMessage);
    checked[key] = [value[0], value[1], value[2]];
  }
  return checked;
}

/** The document with the change laid over the transform of the part at `path`. */
export function setTransform(doc: SceneDocument, path: PartPath, change: TransformChange): SceneDocument {
  assertUnlocked(doc, [path]);
  const checked = checkedChange(change);
  const node = resolvePartPath(doc, path);
  return replaceNodeAt(doc, path, { ...node, ...checked });
}

/** Several transform changes at once (a multi-part drag, mirror, align); selects the changed parts. */
export function setTransforms(doc: SceneDocument, changes: readonly PathChange[]): EditResult {
  const paths = changes.map((entry) => entry.path);
  assertUnlocked(doc, paths);
  const ids = idsAt(doc, paths);
  // Only transforms change, so every path stays valid in the running document.
  const next = changes.reduce((current, { path, change }) => setTransform(current, path, change), doc);
  return { doc: next, ids };
}

/**
 * The scale that gives the part `length` metres along its own `axis`, where `size` is its
 * unscaled own-frame extent. A mirrored axis stays mirrored.
 */
export function sizeToScale(node: SceneNode, size: Vec3, axis: Axis, length: number): Vec3 {
  if (!(Number.isFinite(length) && length > 0)) throw new Error(nonPositiveSizeMessage);
  const extent = size[axis];
  if (!(extent >= minThickness)) throw new Error(noThicknessMessage);
  const scale: Vec3 = [...(node.scale ?? [1, 1, 1])];
  scale[axis] = (scale[axis] < 0 ? -1 : 1) * (length / extent);
  return scale;
}
