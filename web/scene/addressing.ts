import { Matrix4 } from 'three';
import { composeTransform } from './transform';
import type { PartId, PartPath, SceneDocument, SceneNode } from './types';

export const invalidPathMessage = 'Invalid part selection';
export const missingPartMessage = 'The selected part no longer exists';
export const lockedMessage = 'Unlock the selected parts and their parent groups before editing.';
export const duplicateIdMessage = 'Every part must have a unique permanent ID.';

/** A selectable part: roots and group members, never boolean operands. */
export interface FlatPart {
  path: PartPath;
  node: SceneNode;
  /** 0 for roots, one more per group level. */
  depth: number;
}

export interface SceneIndexEntry {
  /** The document's own node, not a copy. */
  node: SceneNode;
  parentId: PartId | null;
  path: PartPath;
  /** Root first, parent last; empty for a root. */
  ancestors: PartId[];
  /** Parent's world matrix times the node's local matrix. */
  world: Matrix4;
}

/** Every node of a document (boolean operands included) by `PartId`, in pre-order. */
export type SceneIndex = Map<PartId, SceneIndexEntry>;

export type PartFlag = 'hidden' | 'locked';

const indexSegment = /^[0-9]+$/;

/** The nodes from the root down to the node at the path, through `children` of any type. */
function nodesAlongPath(doc: SceneDocument, path: PartPath): SceneNode[] {
  const segments = path.split('.');
  if (!segments.every((segment) => indexSegment.test(segment))) throw new Error(invalidPathMessage);
  const chain: SceneNode[] = [];
  let level: readonly SceneNode[] = doc.nodes;
  for (const segment of segments) {
    const node = level[Number(segment)];
    if (node === undefined) throw new Error(missingPartMessage);
    chain.push(node);
    level = node.children ?? [];
  }
  return chain;
}

export function resolvePartPath(doc: SceneDocument, path: PartPath): SceneNode {
  const chain = nodesAlongPath(doc, path);
  return chain[chain.length - 1] as SceneNode;
}

/** Selectable parts in pre-order: roots and, below groups only, their children. */
export function flattenParts(doc: SceneDocument): FlatPart[] {
  const parts: FlatPart[] = [];
  const visit = (nodes: readonly SceneNode[], prefix: string, depth: number): void => {
    nodes.forEach((node, i) => {
      const path = prefix + String(i);
      parts.push({ path, node, depth });
      if (node.type === 'group' && node.children) visit(node.children, path + '.', depth + 1);
    });
  };
  visit(doc.nodes, '', 0);
  return parts;
}

/** Drops duplicates (first kept) and every path inside another listed path, keeping order. */
export function topmostPaths(paths: readonly PartPath[]): PartPath[] {
  const unique = [...new Set(paths)];
  return unique.filter((path) => !unique.some((other) => path.startsWith(other + '.')));
}

/** Topmost paths of the listed selectable parts, in document order; unknown IDs and boolean operands give nothing. */
export function pathsOfIds(doc: SceneDocument, ids: readonly PartId[]): PartPath[] {
  const wanted = new Set(ids);
  return topmostPaths(flattenParts(doc).filter((part) => wanted.has(part.node.id)).map((part) => part.path));
}

/** True when the node at the path or one of its ancestors has the flag set. */
export function pathHasFlag(doc: SceneDocument, path: PartPath, flag: PartFlag): boolean {
  return nodesAlongPath(doc, path).some((node) => node[flag] === true);
}

function containsLocked(node: SceneNode): boolean {
  return (node.children ?? []).some((child) => child.locked === true || containsLocked(child));
}

/**
 * The manual-edit lock: the part, one of its ancestors or anything inside it
 * (boolean operands included) is locked, since moving a part moves its contents.
 */
export function isPathLocked(doc: SceneDocument, path: PartPath): boolean {
  const chain = nodesAlongPath(doc, path);
  return chain.some((node) => node.locked === true) || containsLocked(chain[chain.length - 1] as SceneNode);
}

export function assertUnlocked(doc: SceneDocument, paths: readonly PartPath[]): void {
  if (paths.some((path) => isPathLocked(doc, path))) throw new Error(lockedMessage);
}

export function buildSceneIndex(doc: SceneDocument): SceneIndex {
  const index: SceneIndex = new Map();
  const visit = (nodes: readonly SceneNode[], parent: SceneIndexEntry | null): void => {
    nodes.forEach((node, i) => {
      if (typeof node.id !== 'string' || node.id === '' || index.has(node.id)) throw new Error(duplicateIdMessage);
      const local = composeTransform(node);
      const entry: SceneIndexEntry = {
        node,
        parentId: parent ? parent.node.id : null,
        path: parent ? `${parent.path}.${i}` : String(i),
        ancestors: parent ? [...parent.ancestors, parent.node.id] : [],
        world: parent ? new Matrix4().multiplyMatrices(parent.world, local) : local,
      };
      index.set(node.id, entry);
      if (node.children) visit(node.children, entry);
    });
  };
  visit(doc.nodes, null);
  return index;
}

/**
 * The lock the guarded applier and the AI checks apply: the part or one of its
 * ancestors is locked. Unlike `isPathLocked`, locked contents do not count.
 */
export function isEffectivelyLocked(index: SceneIndex, id: PartId): boolean {
  const entry = index.get(id);
  if (!entry) return false;
  return entry.node.locked === true || entry.ancestors.some((ancestor) => index.get(ancestor)?.node.locked === true);
}

/** Distinct asset IDs of the document's mesh nodes, in pre-order over all nodes, first occurrence first. */
export function collectAssetIds(doc: SceneDocument): string[] {
  const ids = new Set<string>();
  const visit = (nodes: readonly SceneNode[]): void => {
    for (const node of nodes) {
      if (node.type === 'mesh' && node.assetId !== undefined) ids.add(node.assetId);
      if (node.children) visit(node.children);
    }
  };
  visit(doc.nodes);
  return [...ids];
}
