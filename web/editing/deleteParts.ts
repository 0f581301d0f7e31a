/** Removing parts, and the clean-up of groups that removal empties. */
import { assertUnlocked, topmostPaths } from '../scene/addressing';
import type { PartId, PartPath, SceneDocument, SceneNode } from '../scene/types';
import { copyDocument, finishEdit, idsAt, type EditResult } from './workingCopy';

/**
 * The list without the listed parts, searched through groups (never into boolean operands). A
 * group that this leaves without children goes too, except the one named `keepEmpty`. Changes
 * the groups of the working copy it is given.
 */
export function removeParts(nodes: SceneNode[], ids: ReadonlySet<PartId>, keepEmpty?: PartId): SceneNode[] {
  const kept: SceneNode[] = [];
  for (const node of nodes) {
    if (ids.has(node.id)) continue;
    if (node.type === 'group' && node.children) {
      node.children = removeParts(node.children, ids, keepEmpty);
      if (node.children.length === 0 && node.id !== keepEmpty) continue;
    }
    kept.push(node);
  }
  return kept;
}

/** Deletes the topmost selected parts; nothing stays selected. Deleting every part leaves an empty document. */
export function deleteParts(doc: SceneDocument, paths: readonly PartPath[]): EditResult {
  const targets = topmostPaths(paths);
  assertUnlocked(doc, targets);
  const copy = copyDocument(doc);
  copy.nodes = removeParts(copy.nodes, new Set(idsAt(doc, targets)));
  return { doc: finishEdit(copy), ids: [] };
}
