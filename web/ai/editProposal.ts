/**
 * The AI edit protocol by permanent part IDs. A proposal is checked against the
 * current document, the edit scope, the two edit switches and the locks, and is
 * all or nothing: the first broken rule refuses it with one sentence and the
 * current document is never touched. Whatever passes is turned into scene
 * operations and applied by the guarded applier in mode "ai", which is what keeps
 * locked parts, locks and visibility safe whatever a reply says.
 */
import { Vector3, type Matrix4 } from 'three';
import { buildSceneIndex, isEffectivelyLocked, type SceneIndex } from '../scene/addressing';
import { deepEqual } from '../scene/equality';
import { applySceneOperations, diffScenes, lockedPartMessage, type SceneOperation } from '../scene/operations';
import { normalizeScene } from '../scene/schema';
import type { BooleanOperation, NodeType, PartId, SceneDocument } from '../scene/types';
import { diameterUpdates } from './diameter';
import { attachPart, draftOf, removePart, type DraftNode, type EditDraft } from './editDraft';
import { editMessages, refuse } from './editMessages';
import { extractJson } from '../scene/extractJson';
import {
  changeKeys,
  EditableParams,
  isObject,
  mergeChanges,
  readChanges,
  requireKeys,
  type PartChanges,
} from './partChanges';

/** The switches of every AI edit (and of the diameter tool). */
export interface EditOptions {
  /** Parts the edit may target, with their descendants. */
  scopeIds: readonly PartId[];
  /** No existing part may move its world origin or turn its axes. */
  preservePlacement: boolean;
  /** `add` and `delete` operations are allowed. */
  allowStructure: boolean;
}

/** The user message of an AI edit, sent as compact JSON in this key order. */
export interface EditRequest {
  scene: SceneDocument;
  scopeIds: PartId[];
  preservePlacement: boolean;
  allowStructure: boolean;
  request: string;
}

/** A new part of an `add` operation; IDs, locks, visibility and assets are never given. */
export interface NewPart extends PartChanges {
  type: Exclude<NodeType, 'mesh'>;
  operation?: BooleanOperation;
  children?: NewPart[];
}

export type EditOperation =
  | { op: 'update'; id: PartId; changes: PartChanges }
  | { op: 'diameter'; ids: PartId[]; millimeters: number }
  | { op: 'delete'; id: PartId }
  | { op: 'add'; parentId: PartId | null; node: NewPart };

/** What the model answers; the check trusts none of it. */
export interface EditProposal {
  version: 1;
  operations: EditOperation[];
}

export interface EditCheckResult {
  /** The new, normalised document, as it came through the guarded applier. */
  doc: SceneDocument;
  /** From the current document to `doc`; never empty. */
  operations: SceneOperation[];
}

const maxSentOperations = 300;
const maxExpandedOperations = 600;
const maxNewParts = 300;
const maxNewDepth = 12;
const maxNewChildren = 300;
/** Metres for an origin, and Euclidean distance between unit axes. */
const placementTolerance = 1e-8;

const proposalKeys: ReadonlySet<string> = new Set(['version', 'operations']);
const updateKeys: ReadonlySet<string> = new Set(['op', 'id', 'changes']);
const diameterKeys: ReadonlySet<string> = new Set(['op', 'ids', 'millimeters']);
const deleteKeys: ReadonlySet<string> = new Set(['op', 'id']);
const addKeys: ReadonlySet<string> = new Set(['op', 'parentId', 'node']);
const newPartKeys: ReadonlySet<string> = new Set([...changeKeys, 'type', 'children', 'operation']);
const booleanOperations: ReadonlySet<unknown> = new Set<BooleanOperation>(['union', 'subtract', 'intersect']);

/** Every part the edit may target: the listed parts and everything below them. */
export function expandScope(doc: SceneDocument, scopeIds: readonly PartId[]): Set<PartId> {
  return scopeOf(buildSceneIndex(doc), scopeIds);
}

export function validateEditProposalText(current: SceneDocument, text: string, options: EditOptions): EditCheckResult {
  return validateEditProposal(current, extractJson(text), options);
}

export function validateEditProposal(current: SceneDocument, proposal: unknown, options: EditOptions): EditCheckResult {
  if (!isObject(proposal)) refuse(editMessages.notObject);
  requireKeys(proposal, proposalKeys);
  const operations = proposal.operations;
  if (
    proposal.version !== 1 ||
    !Array.isArray(operations) ||
    operations.length < 1 ||
    operations.length > maxSentOperations
  ) {
    refuse(editMessages.versionOrCount);
  }

  const index = buildSceneIndex(current);
  const run = startRun(current, index, options);
  for (const operation of operations) run.step(operation);

  const { version, name, units } = current;
  const proposed = normalizeScene({ version, name, units, nodes: run.draft.roots });
  const diff = diffScenes(current, proposed);
  const doc = applySceneOperations(current, diff, 'ai');
  if (options.preservePlacement) checkPlacement(index, buildSceneIndex(doc));
  if (diff.length === 0) refuse(editMessages.noChanges);
  return { doc, operations: diff };
}

/**
 * Re-applies an accepted proposal, refusing it when the project or its current
 * document is no longer the one the proposal was made from.
 */
export function applyReviewedProposal(
  base: SceneDocument,
  current: SceneDocument | null | undefined,
  baseProjectId: string | null,
  currentProjectId: string | null,
  operations: readonly SceneOperation[],
): SceneDocument {
  if (!current || baseProjectId !== currentProjectId || !deepEqual(base, current)) refuse(editMessages.stale);
  return applySceneOperations(current, operations, 'ai');
}

function scopeOf(index: SceneIndex, scopeIds: readonly PartId[]): Set<PartId> {
  if (!Array.isArray(scopeIds) || scopeIds.length === 0 || !scopeIds.every((id) => index.has(id))) {
    refuse(editMessages.noScope);
  }
  const listed: ReadonlySet<PartId> = new Set(scopeIds);
  const scope = new Set<PartId>();
  for (const [id, { ancestors }] of index) {
    if (listed.has(id) || ancestors.some((ancestor) => listed.has(ancestor))) scope.add(id);
  }
  return scope;
}

interface EditRun {
  draft: EditDraft;
  step(operation: unknown): void;
}

/** The state of one check: the working copy, the operation count and the new-part allowance. */
function startRun(current: SceneDocument, index: SceneIndex, options: EditOptions): EditRun {
  const scope = scopeOf(index, options.scopeIds);
  const listed: ReadonlySet<PartId> = new Set(options.scopeIds);
  const draft = draftOf(current);
  let count = 0;
  let allowance = maxNewParts;

  /** A part of the current document, in scope and not effectively locked. */
  const target = (id: unknown): PartId => {
    if (typeof id !== 'string' || !index.has(id) || !scope.has(id)) refuse(editMessages.outsideScope);
    if (isEffectivelyLocked(index, id)) refuse(lockedPartMessage + (index.get(id)?.node.name || id));
    return id;
  };

  const requireStructure = (): void => {
    if (!options.allowStructure) refuse(editMessages.structureOff);
  };

  const newPart = (value: unknown, depth: number): DraftNode => {
    allowance -= 1;
    if (allowance < 0) refuse(editMessages.tooManyNewParts);
    if (!isObject(value)) refuse(editMessages.notObject);
    requireKeys(value, newPartKeys);
    const type = value.type;
    if (depth > maxNewDepth || !isNewPartType(type)) refuse(editMessages.badNewPart);

    const node: DraftNode = { type, id: crypto.randomUUID() };
    const fields = Object.fromEntries(Object.entries(value).filter(([key]) => changeKeys.has(key)));
    if (Object.keys(fields).length > 0) mergeChanges(node, readChanges(fields, node));
    if (Object.hasOwn(value, 'operation')) {
      if (type !== 'boolean' || !booleanOperations.has(value.operation)) refuse(editMessages.badBooleanOperation);
      node.operation = value.operation as BooleanOperation;
    }
    if (Object.hasOwn(value, 'children')) {
      const children = value.children;
      if (!Array.isArray(children) || children.length > maxNewChildren || (type !== 'group' && type !== 'boolean')) {
        refuse(editMessages.badNewHierarchy);
      }
      node.children = children.map((child: unknown) => newPart(child, depth + 1));
    }
    return node;
  };

  const step = (operation: unknown): void => {
    count += 1;
    if (count > maxExpandedOperations) refuse(editMessages.tooManyOperations);
    if (!isObject(operation)) refuse(editMessages.notObject);

    switch (operation.op) {
      case 'update': {
        requireKeys(operation, updateKeys);
        const entry = draft.parts.get(target(operation.id));
        if (!entry) refuse(editMessages.alreadyRemoved);
        mergeChanges(entry.node, readChanges(operation.changes, entry.node));
        return;
      }
      case 'diameter': {
        requireKeys(operation, diameterKeys);
        const ids: unknown = operation.ids;
        if (!Array.isArray(ids)) refuse(editMessages.diameterNeedsList);
        const targets = ids.map(target);
        // Every produced update counts towards the limit and passes the same checks.
        for (const update of diameterUpdates(draft, targets, operation.millimeters)) step(update);
        return;
      }
      case 'delete': {
        requireKeys(operation, deleteKeys);
        const id = target(operation.id);
        requireStructure();
        removePart(draft, id);
        return;
      }
      case 'add': {
        requireKeys(operation, addKeys);
        requireStructure();
        if (operation.parentId === null) {
          if (!current.nodes.every((root) => listed.has(root.id))) refuse(editMessages.rootNeedsWholeModel);
          attachPart(draft, null, newPart(operation.node, 0));
        } else {
          const parent = draft.parts.get(target(operation.parentId))?.node;
          if (parent?.type !== 'group' && parent?.type !== 'boolean') refuse(editMessages.badParent);
          attachPart(draft, parent, newPart(operation.node, 0));
        }
        return;
      }
      default:
        refuse(editMessages.unsupportedOperation);
    }
  };

  return { draft, step };
}

function isNewPartType(type: unknown): type is Exclude<NodeType, 'mesh'> {
  return typeof type === 'string' && type !== 'mesh' && EditableParams.has(type as NodeType);
}

/**
 * With "Preserve placement": every part that survives keeps its chain of ancestors,
 * its world origin and the directions of its three world axes.
 */
function checkPlacement(before: SceneIndex, after: SceneIndex): void {
  for (const [id, old] of before) {
    const next = after.get(id);
    if (!next) continue;
    if (!deepEqual(old.ancestors, next.ancestors) || placementMoved(old.world, next.world)) {
      refuse(editMessages.placementChanged);
    }
  }
}

function placementMoved(before: Matrix4, after: Matrix4): boolean {
  const origin = (m: Matrix4) => new Vector3().setFromMatrixPosition(m);
  const axis = (m: Matrix4, column: number) => new Vector3().setFromMatrixColumn(m, column).normalize();
  if (origin(before).distanceTo(origin(after)) > placementTolerance) return true;
  return [0, 1, 2].some((column) => axis(before, column).distanceTo(axis(after, column)) > placementTolerance);
}
