/** Edits that replace or repaint one node: the material inspector and the part colour control. */
import type { PartPath, SceneDocument, SceneNode } from '../scene/types';
import { copyDocument, finishEdit, forEachInSubtree, placeOf } from './workingCopy';

/**
 * The document with `node` in place of the node at `path`. No lock test of its own: the
 * callers refuse locked parts before they get here.
 */
export function replaceNodeAt(doc: SceneDocument, path: PartPath, node: SceneNode): SceneDocument {
  const copy = copyDocument(doc);
  const place = placeOf(copy, path);
  place.siblings[place.index] = structuredClone(node);
  return finishEdit(copy);
}

/**
 * A copy of the node in which it and every node below it take the colour; their other
 * material fields stay. A `mesh` node without a material gets one holding only the colour.
 */
export function recolorPart(node: SceneNode, color: string): SceneNode {
  const copy = structuredClone(node);
  forEachInSubtree(copy, (part) => {
    part.material = { ...part.material, color };
  });
  return copy;
}
