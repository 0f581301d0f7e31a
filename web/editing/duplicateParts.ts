/** Copies of parts placed beside their originals. */
import { assertUnlocked, resolvePartPath, topmostPaths } from '../scene/addressing';
import type { PartPath, SceneDocument } from '../scene/types';
import { partName } from './partLabels';
import { childPath, copyDocument, finishEdit, forEachInSubtree, parentPathOf, placeOf, type EditResult } from './workingCopy';

/**
 * Appends a copy of the part as the last child of its parent (or the last root), with new IDs
 * throughout and " copy" behind its name (or its type); returns the copy's path.
 */
export function duplicatePart(doc: SceneDocument, path: PartPath): { doc: SceneDocument; path: PartPath } {
  assertUnlocked(doc, [path]);
  const copy = copyDocument(doc);
  const place = placeOf(copy, path);
  const duplicate = structuredClone(place.node);
  forEachInSubtree(duplicate, (node) => {
    node.id = crypto.randomUUID();
  });
  duplicate.name = `${partName(place.node)} copy`;
  place.siblings.push(duplicate);
  return { doc: finishEdit(copy), path: childPath(parentPathOf(path), place.siblings.length - 1) };
}

/** Duplicates the topmost selected parts; the copies become the selection. */
export function duplicateParts(doc: SceneDocument, paths: readonly PartPath[]): EditResult {
  const targets = topmostPaths(paths);
  assertUnlocked(doc, targets);
  let current = doc;
  const ids = targets.map((path) => {
    // Copies go to the ends of their lists, so the paths still to do stay valid.
    const result = duplicatePart(current, path);
    current = result.doc;
    return resolvePartPath(current, result.path).id;
  });
  return { doc: current, ids };
}
