/** Align and mirror: edits measured on the built model in world axes, written back in each part's own frame. */
import { Box3, Matrix4, Vector3, type Object3D } from 'three';
import { assertUnlocked, topmostPaths } from '../scene/addressing';
import type { PartPath, SceneDocument } from '../scene/types';
import { partWorldBoxes, worldDeltaToLocal } from '../geometry/builtModel';
import { setTransforms, type Axis } from './transformEdits';
import { idsAt, type EditResult } from './workingCopy';

export type AlignEdge = 'min' | 'center' | 'max';

export const alignCountMessage = 'Select at least two parts to align.';

function unionOf(boxes: readonly Box3[]): Box3 {
  return boxes.reduce((union, box) => union.union(box), new Box3());
}

function edgeValue(box: Box3, axis: Axis, edge: AlignEdge): number {
  const min = box.min.getComponent(axis);
  const max = box.max.getComponent(axis);
  return edge === 'min' ? min : edge === 'max' ? max : (min + max) / 2;
}

/**
 * Moves each topmost part along the world axis so that its box's edge (or centre) meets the
 * same edge of the box around all of them. Parts already there are left exactly as they are.
 */
export function alignParts(
  doc: SceneDocument,
  paths: readonly PartPath[],
  root: Object3D,
  axis: Axis,
  edge: AlignEdge,
): EditResult {
  const targets = topmostPaths(paths);
  if (targets.length < 2) throw new Error(alignCountMessage);
  assertUnlocked(doc, targets);
  const boxes = partWorldBoxes(root, targets);
  const target = edgeValue(unionOf(boxes), axis, edge);
  const changes = targets.flatMap((path, i) => {
    const shift = target - edgeValue(boxes[i] as Box3, axis, edge);
    // A part without vertices has no edge to align.
    if (shift === 0 || !Number.isFinite(shift)) return [];
    const offset = new Vector3().setComponent(axis, shift);
    return worldDeltaToLocal(root, [path], new Matrix4().makeTranslation(offset));
  });
  return { doc: setTransforms(doc, changes).doc, ids: idsAt(doc, targets) };
}

/**
 * Reflects the topmost parts in the world plane across `axis` through the centre of their
 * common box. The reflection shows up as a negative X scale (with a compensating rotation);
 * mirroring twice restores positive scales.
 */
export function mirrorParts(doc: SceneDocument, paths: readonly PartPath[], root: Object3D, axis: Axis): EditResult {
  const targets = topmostPaths(paths);
  assertUnlocked(doc, targets);
  const centre = unionOf(partWorldBoxes(root, targets)).getCenter(new Vector3());
  const flip = new Vector3(1, 1, 1).setComponent(axis, -1);
  const delta = new Matrix4()
    .makeTranslation(centre)
    .multiply(new Matrix4().makeScale(flip.x, flip.y, flip.z))
    .multiply(new Matrix4().makeTranslation(centre.clone().negate()));
  return setTransforms(doc, worldDeltaToLocal(root, targets, delta));
}
