/**
 * A generation reply becomes a whole new model. Every part of it gets a fresh
 * permanent ID, unlocked and visible, so the IDs and flags a reply writes are
 * dropped before normalising: a reply that repeats an ID is not refused for
 * something that would be replaced anyway. Imported meshes come only from the
 * user's own imports, so a reply holding a mesh part is refused.
 */
import { applySceneOperations, diffScenes, type SceneOperation } from '../scene/operations';
import { normalizeScene } from '../scene/schema';
import { SceneError, type SceneDocument } from '../scene/types';
import { extractJson } from '../scene/extractJson';

export const generatedMeshMessage =
  'AI models cannot contain imported mesh parts; imported meshes come only from your own imports. Your current model is unchanged.';

export interface GeneratedScene {
  /** The new document, as it came through the guarded applier. */
  doc: SceneDocument;
  /** From the current document (or an empty one) to `doc`. */
  operations: SceneOperation[];
}

/** Keys of a reply's part that a generated model never keeps. */
const identityKeys: ReadonlySet<string> = new Set(['id', 'locked', 'hidden']);
/** Where the normaliser looks for the root list: the first of these that is present and not null. */
const nodeListKeys = ['nodes', 'objects', 'children'] as const;
/** Deeper nodes are refused by the normaliser before it reads them. */
const maxNodeDepth = 12;

/** The scene of a generation reply: fresh IDs, unlocked, visible, no mesh parts. Fails with a `SceneError`. */
export function parseGeneratedScene(text: string): SceneDocument {
  return normalizeScene(withoutPartIdentity(extractJson(text)));
}

/**
 * The generated model as a change of the current one (of an empty document when the
 * project has none), applied in mode "ai": a model with locked parts cannot be replaced.
 */
export function applyGeneratedScene(current: SceneDocument | null, generated: SceneDocument): GeneratedScene {
  const base: SceneDocument = current ?? { version: 2, units: 'm', nodes: [] };
  const operations = diffScenes(base, generated);
  return { doc: applySceneOperations(base, operations, 'ai'), operations };
}

/** A copy of the parsed reply whose parts carry no `id`, `locked` or `hidden`; the reply itself is untouched. */
function withoutPartIdentity(value: unknown): unknown {
  if (Array.isArray(value)) return freshNodes(value, 0);
  if (!isObject(value)) return value;
  const listKey = nodeListKeys.find((key) => own(value, key) !== undefined && own(value, key) !== null);
  if (listKey === undefined) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, entry]) => [key, key === listKey ? freshNodes(entry, 0) : entry]),
  );
}

function freshNodes(list: unknown, depth: number): unknown {
  if (!Array.isArray(list) || depth > maxNodeDepth) return list;
  return list.map((node: unknown) => freshNode(node, depth));
}

function freshNode(node: unknown, depth: number): unknown {
  if (!isObject(node)) return node;
  if (isMeshType(own(node, 'type'))) throw new SceneError(generatedMeshMessage);
  return Object.fromEntries(
    Object.entries(node)
      .filter(([key]) => !identityKeys.has(key))
      .map(([key, entry]) => [key, key === 'children' ? freshNodes(entry, depth + 1) : entry]),
  );
}

/** The normaliser's reading of a type: any present value as text, in lower case. */
function isMeshType(type: unknown): boolean {
  if (type === undefined || type === null) return false;
  try {
    return String(type).toLowerCase() === 'mesh';
  } catch {
    // A value whose text cannot be formed is read as "[object …]" by the normaliser: not a mesh.
    return false;
  }
}

function isObject(value: unknown): value is Readonly<Record<string, unknown>> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function own(source: Readonly<Record<string, unknown>>, key: string): unknown {
  return Object.hasOwn(source, key) ? source[key] : undefined;
}
