/** Grouping parts under a new group and dissolving groups, with every part kept in its world placement. */
import { Matrix4 } from 'three';
import { assertUnlocked, resolvePartPath, topmostPaths } from '../scene/addressing';
import { composeTransform, decomposeTransform } from '../scene/transform';
import type { PartId, PartPath, SceneDocument, SceneNode } from '../scene/types';
import { removeParts } from './deleteParts';
import { positionInRange, scaleInRange } from './transformEdits';
import { copyDocument, finishEdit, idsAt, newGroup, placeOf, type EditResult } from './workingCopy';

export const groupCountMessage = 'Select at least two parts to group.';
export const notGroupMessage = 'Select groups to ungroup.';
export const ungroupLimitsMessage = 'Ungrouping exceeds transform limits. Reduce the group scale first.';

const newGroupName = 'Group';
const placementName = 'Placement';

/**
 * Puts the topmost selected parts into a new group "Group", appended to their deepest common
 * parent. A part from deeper down is wrapped in one placement group per level it leaves, each
 * with that level's name and transform, so it keeps its place in the world. Groups emptied by
 * the move disappear. Selects the new group.
 */
export function groupParts(doc: SceneDocument, paths: readonly PartPath[]): EditResult {
  const targets = topmostPaths(paths);
  if (targets.length < 2) throw new Error(groupCountMessage);
  assertUnlocked(doc, targets);

  const common = commonParentIndices(targets);
  const copy = copyDocument(doc);
  const members = targets.map((path) => wrappedCopy(copy, path, common.length));
  const commonParent = common.length > 0 ? placeOf(copy, common.join('.')).node : null;
  const group = newGroup(newGroupName, members);

  copy.nodes = removeParts(copy.nodes, new Set(idsAt(doc, targets)), commonParent?.id);
  if (commonParent) commonParent.children = [...(commonParent.children ?? []), group];
  else copy.nodes.push(group);
  return { doc: finishEdit(copy), ids: [group.id] };
}

/** The longest run of leading indices that the parents of all paths share. */
function commonParentIndices(paths: readonly PartPath[]): string[] {
  const parents = paths.map((path) => path.split('.').slice(0, -1));
  const first = parents[0] ?? [];
  let length = 0;
  while (length < first.length && parents.every((parent) => parent[length] === first[length])) length += 1;
  return first.slice(0, length);
}

/** A copy of the part (IDs kept) inside stand-ins for the ancestors between it and the common parent. */
function wrappedCopy(copy: SceneDocument, path: PartPath, commonDepth: number): SceneNode {
  const { node, ancestors } = placeOf(copy, path);
  return ancestors
    .slice(commonDepth)
    .reverse()
    .reduce(
      (inner, ancestor) => newGroup(ancestor.name || placementName, [inner], ancestor, ancestor.hidden),
      structuredClone(node),
    );
}

/**
 * Replaces each selected group by its children, each taking on the group's transform (a
 * combination that would shear is refused) and its hidden state. The group's name, material
 * and lock go. Selects the former children.
 */
export function ungroupParts(doc: SceneDocument, paths: readonly PartPath[]): EditResult {
  const targets = topmostPaths(paths);
  assertUnlocked(doc, targets);
  const groups = targets.map((path) => resolvePartPath(doc, path));
  if (groups.some((node) => node.type !== 'group')) throw new Error(notGroupMessage);

  const released = new Map<PartId, SceneNode[]>(groups.map((group) => [group.id, releasedChildren(group)]));
  const copy = copyDocument(doc);
  copy.nodes = dissolveGroups(copy.nodes, released);
  if (!copy.nodes.every(withinTransformLimits)) throw new Error(ungroupLimitsMessage);
  return {
    doc: finishEdit(copy),
    ids: groups.flatMap((group) => (group.children ?? []).map((child) => child.id)),
  };
}

function releasedChildren(group: SceneNode): SceneNode[] {
  const frame = composeTransform(group);
  return (group.children ?? []).map((child) => ({
    ...structuredClone(child),
    ...decomposeTransform(new Matrix4().multiplyMatrices(frame, composeTransform(child))),
    hidden: group.hidden || child.hidden,
  }));
}

function dissolveGroups(nodes: SceneNode[], released: ReadonlyMap<PartId, SceneNode[]>): SceneNode[] {
  return nodes.flatMap((node) => {
    const children = released.get(node.id);
    if (children) return children;
    if (node.children) node.children = dissolveGroups(node.children, released);
    return [node];
  });
}

function withinTransformLimits(node: SceneNode): boolean {
  return (
    node.position.every(positionInRange) &&
    node.scale.every(scaleInRange) &&
    (node.children ?? []).every(withinTransformLimits)
  );
}
