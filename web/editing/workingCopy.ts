/**
 * Shared ground of the edit operations: each works on a deep copy of the document and hands
 * back a freshly normalised one, so the caller's document is never touched.
 */
import { resolvePartPath } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { PartId, PartPath, SceneDocument, SceneNode, Vec3 } from '../scene/types';

/** What most edit operations return: the new document and the parts to select afterwards. */
export interface EditResult {
  doc: SceneDocument;
  ids: PartId[];
}

/** A node's place inside a working copy. */
export interface NodePlace {
  node: SceneNode;
  /** The list that holds the node: its parent's `children`, or the document's roots. */
  siblings: SceneNode[];
  index: number;
  /** Root first, parent last; empty for a root. */
  ancestors: SceneNode[];
}

export function copyDocument(doc: SceneDocument): SceneDocument {
  return structuredClone(doc);
}

/** The normalised document for an edited working copy; its version is kept (3 stays 3). */
export function finishEdit(copy: SceneDocument): SceneDocument {
  return normalizeScene(copy);
}

/** Locates a path in a (working copy of a) document; a stale or malformed path fails as `resolvePartPath` does. */
export function placeOf(doc: SceneDocument, path: PartPath): NodePlace {
  const node = resolvePartPath(doc, path);
  const indices = path.split('.').map(Number);
  const ancestors: SceneNode[] = [];
  let siblings = doc.nodes;
  for (const index of indices.slice(0, -1)) {
    const ancestor = siblings[index] as SceneNode;
    ancestors.push(ancestor);
    siblings = ancestor.children as SceneNode[];
  }
  return { node, siblings, index: indices[indices.length - 1] as number, ancestors };
}

/** The path of the node's parent, or null for a root. */
export function parentPathOf(path: PartPath): PartPath | null {
  const cut = path.lastIndexOf('.');
  return cut < 0 ? null : path.slice(0, cut);
}

/** The path of the child at `index` under `parent` (null: the root level). */
export function childPath(parent: PartPath | null, index: number): PartPath {
  return parent === null ? String(index) : `${parent}.${index}`;
}

/** The IDs of the parts at the paths, in the given order. */
export function idsAt(doc: SceneDocument, paths: readonly PartPath[]): PartId[] {
  return paths.map((path) => resolvePartPath(doc, path).id);
}

/** Applies `visit` to the node and every node below it (group children and boolean operands alike). */
export function forEachInSubtree(node: SceneNode, visit: (node: SceneNode) => void): void {
  visit(node);
  for (const child of node.children ?? []) forEachInSubtree(child, visit);
}

export interface Placement {
  position: Vec3;
  rotation: Vec3;
  scale: Vec3;
}

/** A new group with a fresh ID, the default material and the given placement (default: none). */
export function newGroup(name: string, children: SceneNode[], placement?: Placement, hidden = false): SceneNode {
  return {
    id: crypto.randomUUID(),
    hidden,
    locked: false,
    name,
    type: 'group',
    params: {},
    position: placement ? [...placement.position] : [0, 0, 0],
    rotation: placement ? [...placement.rotation] : [0, 0, 0],
    scale: placement ? [...placement.scale] : [1, 1, 1],
    children,
  };
}
