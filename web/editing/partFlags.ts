/** Hiding, showing, locking and unlocking: the edits that stay available on locked parts. */
import { pathHasFlag, topmostPaths, type PartFlag } from '../scene/addressing';
import type { PartPath, SceneDocument } from '../scene/types';
import { copyDocument, finishEdit, forEachInSubtree, idsAt, parentPathOf, placeOf, type EditResult } from './workingCopy';

export const parentLockedMessage = 'Select and unlock the parent group first.';

/**
 * Sets the flag on the topmost selected parts. Showing a part also shows its ancestors, so it
 * really becomes visible; unlocking a part also unlocks everything below it. A lock held by an
 * ancestor can only be lifted at that ancestor.
 */
export function setPartFlag(doc: SceneDocument, paths: readonly PartPath[], flag: PartFlag, value: boolean): EditResult {
  const targets = topmostPaths(paths);
  if (flag === 'locked' && targets.some((path) => underLockedGroup(doc, path))) throw new Error(parentLockedMessage);
  const copy = copyDocument(doc);
  for (const path of targets) {
    const { node, ancestors } = placeOf(copy, path);
    node[flag] = value;
    if (flag === 'hidden' && !value) ancestors.forEach((ancestor) => (ancestor.hidden = false));
    if (flag === 'locked' && !value) forEachInSubtree(node, (part) => (part.locked = false));
  }
  return { doc: finishEdit(copy), ids: idsAt(doc, targets) };
}

function underLockedGroup(doc: SceneDocument, path: PartPath): boolean {
  const parent = parentPathOf(path);
  return parent !== null && pathHasFlag(doc, parent, 'locked');
}
