/**
 * The diameter operation: gives cylinders a true world diameter in millimetres,
 * whatever the scales of the part and its ancestors. It expands into one radius
 * update per cylinder; centres and heights stay as they are.
 */
import { Vector3 } from 'three';
import type { PartId } from '../scene/types';
import { draftWorld, type EditDraft } from './editDraft';
import { editMessages, refuse } from './editMessages';
import type { PartChanges } from './partChanges';

export interface RadiusUpdate {
  op: 'update';
  id: PartId;
  changes: PartChanges;
}

const maxMillimeters = 100_000;
const maxIds = 300;
/** Shortest world axis still taken as an axis. */
const minAxisLength = 1e-12;
/** Relative difference allowed between the two radial axes, and the allowed cosine between any two axes. */
const roundTolerance = 1e-7;

/** One radius update per listed cylinder, computed on the draft in its current state. */
export function diameterUpdates(draft: EditDraft, ids: readonly PartId[], millimeters: unknown): RadiusUpdate[] {
  const valid =
    typeof millimeters === 'number' &&
    Number.isFinite(millimeters) &&
    millimeters > 0 &&
    millimeters <= maxMillimeters &&
    ids.length >= 1 &&
    ids.length <= maxIds &&
    new Set(ids).size === ids.length;
  if (!valid) refuse(editMessages.badDiameter);

  return ids.map((id) => {
    const node = draft.parts.get(id)?.node;
    if (node?.type !== 'cylinder') refuse(editMessages.notCylinder);
    const radius = millimeters / 2000 / radialScale(draft, id);
    return { op: 'update', id, changes: { params: { radius, radiusTop: radius, radiusBottom: radius } } };
  });
}

/**
 * World length of the cylinder's local X axis. The local X and Z axes (the radial
 * ones) must keep one length, and all three axes must stay perpendicular; otherwise
 * the cross-section is no longer a circle and no radius gives one diameter.
 */
function radialScale(draft: EditDraft, id: PartId): number {
  const world = draftWorld(draft, id);
  const axes = [0, 1, 2].map((column) => new Vector3().setFromMatrixColumn(world, column));
  const [x, y, z] = axes as [Vector3, Vector3, Vector3];
  const lengths = axes.map((axis) => axis.length());
  const [lx, , lz] = lengths as [number, number, number];
  const perpendicular = (a: Vector3, b: Vector3) =>
    Math.abs(a.dot(b)) / (a.length() * b.length()) <= roundTolerance;
  const round =
    lengths.every((length) => length > minAxisLength) &&
    Math.abs(lx - lz) <= roundTolerance * lx &&
    perpendicular(x, y) &&
    perpendicular(x, z) &&
    perpendicular(y, z);
  if (!round) refuse(editMessages.skewedCylinder);
  return lx;
}
