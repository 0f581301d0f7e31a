/**
 * The working copy an edit proposal is applied to, one operation after another,
 * before the result is normalised and checked as a whole. Parts are found by
 * `PartId` through a Map, so any ID ("__proto__" included) is an ordinary key.
 */
import { Matrix4 } from 'three';
import { composeTransform } from '../scene/transform';
import type { NodeType, PartId, SceneDocument, SceneNode } from '../scene/types';

/** A part as the proposal shapes it: existing parts are complete, new ones get their defaults from the normaliser. */
export type DraftNode = Partial<Omit<SceneNode, 'id' | 'type' | 'children'>> & {
  id: PartId;
  type: NodeType;
  children?: DraftNode[];
};

interface DraftEntry {
  node: DraftNode;
  parent: DraftNode | null;
}

export interface EditDraft {
  roots: DraftNode[];
  parts: Map<PartId, DraftEntry>;
}

/** A private deep copy of the document's parts. */
export function draftOf(doc: SceneDocument): EditDraft {
  const draft: EditDraft = { roots: structuredClone(doc.nodes), parts: new Map() };
  for (const root of draft.roots) register(draft, root, null);
  return draft;
}

/** Adds a part (with its subtree) as the last root, or as the last child of `parent`. */
export function attachPart(draft: EditDraft, parent: DraftNode | null, node: DraftNode): void {
  if (parent === null) draft.roots.push(node);
  else (parent.children ??= []).push(node);
  register(draft, node, parent);
}

/** Removes a part with its subtree; an ID that is not there changes nothing. */
export function removePart(draft: EditDraft, id: PartId): void {
  const entry = draft.parts.get(id);
  if (!entry) return;
  const siblings = entry.parent ? (entry.parent.children ?? []) : draft.roots;
  siblings.splice(siblings.indexOf(entry.node), 1);
  forget(draft, entry.node);
}

/** The part's world matrix in the draft's current state: its ancestors' local matrices times its own. */
export function draftWorld(draft: EditDraft, id: PartId): Matrix4 {
  const world = new Matrix4();
  for (let entry = draft.parts.get(id); entry; entry = entry.parent ? draft.parts.get(entry.parent.id) : undefined) {
    world.premultiply(composeTransform(entry.node));
  }
  return world;
}

function register(draft: EditDraft, node: DraftNode, parent: DraftNode | null): void {
  draft.parts.set(node.id, { node, parent });
  for (const child of node.children ?? []) register(draft, child, node);
}

function forget(draft: EditDraft, node: DraftNode): void {
  draft.parts.delete(node.id);
  for (const child of node.children ?? []) forget(draft, child);
}
