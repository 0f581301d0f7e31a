/**
 * The feature scope panel's rules: every part of the model as a feature addressed by its
 * `PartId` (boolean operands included, so a hole's cutter is a feature of its own), the
 * chosen features that override the viewport selection as an AI edit's scope, per-feature
 * locks, and true world diameters for chosen cylinders through the same checked operation
 * that AI diameter edits use.
 */
import { buildSceneIndex, isEffectivelyLocked, missingPartMessage, type SceneIndex } from '../scene/addressing';
import type { NodeType, PartId, SceneDocument, SceneNode } from '../scene/types';
import { copyDocument, finishEdit } from '../editing/workingCopy';
import { validateEditProposal, type EditOptions } from './editProposal';

export const featureScopeTitle = 'AI scope & precise features';
export const featureScopeHelp =
  'Choose features below to override the viewport selection. Otherwise AI uses selected parts, or the whole model when nothing is selected. Boolean cutters have their own permanent IDs. AI edits send current scene metadata for context; imported mesh files stay on this device.';
export const diameterHelp =
  'Select cylindrical features above to set their actual diameter, compensating for parent scale. Centers stay fixed. Skewed or elliptical transforms must be corrected first. This manual action uses the same validated operation as AI diameter edits.';
export const initialDiameterText = '6';

export const lockedFeatureLabel = 'Locked feature';
export const unlockedFeatureLabel = 'Unlocked feature';

/** One row of the feature list. */
export interface FeatureRow {
  id: PartId;
  /** The part's name, or its type when it has none. */
  name: string;
  type: NodeType;
  /** Number of ancestors. */
  depth: number;
  /** The part's own flag: its button offers "Unlock". */
  locked: boolean;
  /** The part or an ancestor is locked: it cannot be targeted. */
  effectivelyLocked: boolean;
  /** A lock held above the part can only be lifted there. */
  ancestorLocked: boolean;
}

/** Every part in the index's pre-order: a part, then its children in order, boolean operands included. */
export function featureRows(index: SceneIndex): FeatureRow[] {
  return [...index.values()].map(({ node, ancestors }) => ({
    id: node.id,
    name: node.name || node.type,
    type: node.type,
    depth: ancestors.length,
    locked: node.locked,
    effectivelyLocked: isEffectivelyLocked(index, node.id),
    ancestorLocked: ancestors.some((ancestor) => index.get(ancestor)?.node.locked === true),
  }));
}

/** Chosen features that still name a part of the document, in their order; the same list when none was dropped. */
export function keepExistingFeatures(doc: SceneDocument | null, ids: readonly PartId[]): readonly PartId[] {
  if (ids.length === 0) return ids;
  const index = doc ? buildSceneIndex(doc) : new Map();
  const kept = ids.filter((id) => index.has(id));
  return kept.length === ids.length ? ids : kept;
}

/** Ticking appends the feature; unticking removes it. */
export function toggleFeature(ids: readonly PartId[], id: PartId, ticked: boolean): PartId[] {
  const without = ids.filter((chosen) => chosen !== id);
  return ticked ? [...without, id] : without;
}

/** The diameter tool applies only when at least one feature is chosen and every chosen feature is a cylinder. */
export function diametersAllowed(index: SceneIndex, ids: readonly PartId[]): boolean {
  return ids.length > 0 && ids.every((id) => index.get(id)?.node.type === 'cylinder');
}

/** A copy of the document with one part's own lock flag set; nothing else changes. */
export function withFeatureLock(doc: SceneDocument, id: PartId, locked: boolean): SceneDocument {
  const copy = copyDocument(doc);
  const node = findNode(copy.nodes, id);
  if (!node) throw new Error(missingPartMessage);
  node.locked = locked;
  return finishEdit(copy);
}

export function featureLockLabel(locked: boolean): string {
  return locked ? lockedFeatureLabel : unlockedFeatureLabel;
}

function findNode(nodes: readonly SceneNode[], id: PartId): SceneNode | undefined {
  for (const node of nodes) {
    if (node.id === id) return node;
    const inside = findNode(node.children ?? [], id);
    if (inside) return inside;
  }
  return undefined;
}

/**
 * The document with the chosen cylinders at a world diameter of `millimeters`, checked exactly
 * as an AI diameter edit is (scope, locks, round transforms, limits) with placement preserved
 * and no structural change; any refusal is raised with its sentence.
 */
export function withFeatureDiameters(doc: SceneDocument, ids: readonly PartId[], millimeters: number): SceneDocument {
  const options: EditOptions = { scopeIds: ids, preservePlacement: true, allowStructure: false };
  const proposal = { version: 1, operations: [{ op: 'diameter', ids: [...ids], millimeters }] };
  return validateEditProposal(doc, proposal, options).doc;
}

/** Plain notation with the fewest digits that give the number back ("6", "2.5", never an exponent). */
const shortestDecimal = new Intl.NumberFormat('en-US', { useGrouping: false, maximumSignificantDigits: 21 });

export function featureDiametersLabel(millimeters: number): string {
  return `Set feature diameters to ${shortestDecimal.format(millimeters)} mm`;
}
