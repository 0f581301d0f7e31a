/**
 * Scene operations: every change to an existing model is expressed as a list of
 * operations keyed by `PartId` and applied by one guarded applier, which checks
 * the part limit, the hierarchy and the locks and normalises the result. Because
 * operations name parts by ID, a list can be kept and applied later to a newer
 * document (the AI review keeps one until the user accepts).
 */
import { buildSceneIndex, isEffectivelyLocked, type SceneIndex } from './addressing';
import { deepEqual } from './equality';
import { normalizeScene } from './schema';
import type { PartId, SceneDocument, SceneNode } from './types';

/** A node's own value: everything but its children, which operations carry as IDs. */
export type PartValue = Omit<SceneNode, 'children'>;

export type SceneOperation =
  | { op: 'remove'; id: PartId }
  | { op: 'put'; id: PartId; value: PartValue; children: PartId[] }
  | { op: 'roots'; ids: PartId[] }
  /** An absent `name` clears the document name. */
  | { op: 'title'; name?: string };

/** "ai" additionally forbids changing `hidden` or `locked` on any existing part. */
export type ApplyMode = 'manual' | 'ai';

/** Enough for a full replacement of the largest document with room to spare. */
export const maxSceneOperations = 902;
const maxParts = 300;
const maxDepth = 12;

export const tooManyOperationsMessage = 'Too many scene operations.';
export const changedIdMessage = 'An operation cannot change a part ID.';
export const unknownOperationMessage = 'Unknown scene operation.';
export const tooManyPartsMessage = 'Too many parts (maximum 300).';
export const invalidHierarchyMessage = 'Invalid part hierarchy.';
export const orphanedPartMessage = 'Scene operation left an orphaned part.';
export const aiFlagsMessage = 'AI cannot change locks or visibility.';
export const lockedPartMessage = 'Locked part cannot change: ';
export const lockedPlacementMessage = 'An edit would change the placement or geometry of a locked part.';

/** The operations that turn `before` into `after`: removes, then puts, then at most one `roots` and one `title`. */
export function diffScenes(before: SceneDocument, after: SceneDocument): SceneOperation[] {
  const earlier = buildSceneIndex(before);
  const later = buildSceneIndex(after);
  const operations: SceneOperation[] = [];

  for (const id of earlier.keys()) {
    if (!later.has(id)) operations.push({ op: 'remove', id });
  }
  for (const [id, { node }] of later) {
    const value = partValue(node);
    const children = childIds(node);
    const previous = earlier.get(id)?.node;
    if (previous && deepEqual(partValue(previous), value) && deepEqual(childIds(previous), children)) continue;
    operations.push({ op: 'put', id, value: structuredClone(value), children });
  }

  const afterRoots = after.nodes.map((node) => node.id);
  if (!deepEqual(before.nodes.map((node) => node.id), afterRoots)) operations.push({ op: 'roots', ids: afterRoots });
  if (before.name !== after.name) {
    operations.push(after.name === undefined ? { op: 'title' } : { op: 'title', name: after.name });
  }
  return operations;
}

/** The working copy of one part while operations are applied. */
interface WorkingPart {
  value: Record<string, unknown>;
  /** Child IDs as given; checked when the tree is rebuilt. */
  children: unknown;
}

/**
 * Applies operations to a copy of `current` and returns the normalised result.
 * Raises the first broken rule's sentence; `current` is never changed.
 */
export function applySceneOperations(
  current: SceneDocument,
  operations: readonly SceneOperation[],
  mode: ApplyMode = 'manual',
): SceneDocument {
  if (operations.length > maxSceneOperations) throw new Error(tooManyOperationsMessage);

  const currentIndex = buildSceneIndex(current);
  const table = new Map<unknown, WorkingPart>();
  for (const [id, { node }] of currentIndex) {
    table.set(id, { value: structuredClone(partValue(node)), children: childIds(node) });
  }
  let roots: unknown = current.nodes.map((node) => node.id);
  let name: unknown = current.name;

  for (const operation of operations) {
    switch (operation.op) {
      case 'put':
        if (!isRecord(operation.value) || operation.value.id !== operation.id) throw new Error(changedIdMessage);
        table.set(operation.id, {
          value: detachedValue(operation.value),
          children: structuredClone(operation.children),
        });
        break;
      case 'remove':
        table.delete(operation.id);
        break;
      case 'roots':
        roots = structuredClone(operation.ids);
        break;
      case 'title':
        name = operation.name;
        break;
      default:
        throw new Error(unknownOperationMessage);
    }
  }
  if (table.size > maxParts) throw new Error(tooManyPartsMessage);

  const reached = new Set<unknown>();
  const rebuild = (ids: unknown, depth: number): unknown[] => {
    if (!Array.isArray(ids)) throw new Error(invalidHierarchyMessage);
    return ids.map((id: unknown) => {
      const part = table.get(id);
      if (!part || reached.has(id) || depth > maxDepth) throw new Error(invalidHierarchyMessage);
      reached.add(id);
      const children = rebuild(part.children, depth + 1);
      // Each entry is reached once and is this call's own copy, so it becomes the node itself.
      if (children.length > 0) part.value.children = children;
      return part.value;
    });
  };
  const nodes = rebuild(roots, 0);

  // A mesh part needs format 3, and a format-3 document never goes back to 2.
  const holdsMesh = [...table.values()].some((part) => part.value.type === 'mesh');
  const result = normalizeScene({ version: holdsMesh ? 3 : current.version, name, units: current.units, nodes });
  if (reached.size < table.size) throw new Error(orphanedPartMessage);

  checkLocks(currentIndex, buildSceneIndex(result), mode);
  return result;
}

/** The diff from `current` to `proposed`, applied in mode "manual": rebases an edit onto `current` under its locks. */
export function applyManualChange(current: SceneDocument, proposed: SceneDocument): SceneDocument {
  return applySceneOperations(current, diffScenes(current, proposed), 'manual');
}

/**
 * Parts locked before the change (the part or an ancestor has `locked`) keep their
 * value, children and chain of ancestors; their ancestors keep their own values
 * but may gain, lose or reorder other children. `hidden` and `locked` themselves
 * may change by hand, never through the AI.
 */
function checkLocks(before: SceneIndex, after: SceneIndex, mode: ApplyMode): void {
  for (const [id, old] of before) {
    const next = after.get(id);
    if (mode === 'ai' && next && (next.node.locked !== old.node.locked || next.node.hidden !== old.node.hidden)) {
      throw new Error(aiFlagsMessage);
    }
    if (!isEffectivelyLocked(before, id)) continue;

    const unchanged =
      next !== undefined &&
      deepEqual(guardedValue(old.node), guardedValue(next.node)) &&
      deepEqual(childIds(old.node), childIds(next.node)) &&
      deepEqual(old.ancestors, next.ancestors);
    if (!unchanged) throw new Error(lockedPartMessage + (old.node.name || id));

    for (const ancestorId of old.ancestors) {
      const was = before.get(ancestorId)?.node;
      const is = after.get(ancestorId)?.node;
      if (!was || !is || !deepEqual(guardedValue(was), guardedValue(is))) throw new Error(lockedPlacementMessage);
    }
  }
}

function partValue(node: SceneNode): PartValue {
  return Object.fromEntries(Object.entries(node).filter(([key]) => key !== 'children')) as PartValue;
}

/** What a lock protects: the value without children and without the `hidden` and `locked` flags. */
function guardedValue(node: SceneNode): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(node).filter(([key]) => key !== 'children' && key !== 'hidden' && key !== 'locked'),
  );
}

function childIds(node: SceneNode): PartId[] {
  return (node.children ?? []).map((child) => child.id);
}

/** A private copy of an operation's value; a stray `children` key never brings in nodes of its own. */
function detachedValue(value: object): Record<string, unknown> {
  const copy = structuredClone(value) as Record<string, unknown>;
  delete copy.children;
  return copy;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
