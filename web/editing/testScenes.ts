/** Compact scene fixtures for the editing tests. */
import { normalizeScene } from '../scene/schema';
import type { SceneDocument, SceneNode } from '../scene/types';

type Extra = Record<string, unknown>;

/** A normalised, deeply frozen document (version 2 unless given), so any write into it throws. */
export function scene(nodes: unknown[], extra: Extra = {}): SceneDocument {
  return deepFreeze(normalizeScene({ version: 2, ...extra, nodes }));
}

export const box = (id: string, extra: Extra = {}) => ({ id, type: 'box', ...extra });

export const group = (id: string, children: unknown[], extra: Extra = {}) => ({ id, type: 'group', children, ...extra });

export const union = (id: string, children: unknown[], extra: Extra = {}) => ({
  id,
  type: 'boolean',
  operation: 'union',
  children,
  ...extra,
});

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

function findIn(nodes: readonly SceneNode[], id: string): SceneNode | undefined {
  for (const node of nodes) {
    const found = node.id === id ? node : findIn(node.children ?? [], id);
    if (found) return found;
  }
  return undefined;
}

export function nodeById(doc: SceneDocument, id: string): SceneNode {
  const found = findIn(doc.nodes, id);
  if (!found) throw new Error(`no part ${id}`);
  return found;
}

/** The document's tree as nested IDs (a node with children as [id, [...]]), to compare structures at a glance. */
export function outline(nodes: readonly SceneNode[]): unknown[] {
  return nodes.map((node) => (node.children ? [node.id, outline(node.children)] : node.id));
}
