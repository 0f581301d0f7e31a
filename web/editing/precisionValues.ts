/**
 * The numbers the precision controls show and the changes they send: display units, the move
 * snap step, the size and transform fields of one part. Pure, so the rules are tested in Node.
 */
import type { Object3D } from 'three';
import { UnitTable, type DisplayUnit } from '../scene/units';
import type { PartPath, SceneNode, TransformChange, Vec3 } from '../scene/types';
import { findPartObject, ownFrameSize } from '../geometry/builtModel';
import { minThickness, sizeToScale, type Axis, type TransformKey } from './transformEdits';

/** The longest move step the toolbar takes, in metres. */
const maxSnapStepMetres = 1000;

/** Digits the number fields show. */
const shownDigits = 10;

/**
 * Digits a scale worked out from a typed size keeps. Every 15-digit decimal survives a double,
 * and the division's noise lies in the 16th and 17th digits: 60 cm on a 20 cm part gives 3, not
 * 2.9999999999999996. Cutting closer (to the shown 10) would move the product base × scale off
 * the typed size in its last shown digit (450 mm on 380 mm read back as 449.9999999).
 */
const scaleDigits = 15;

/** Digits a float32 vertex coordinate holds: a size measured from the build carries no more. */
const measuredDigits = 7;

function significant(value: number, digits: number): number {
  return Number(value.toPrecision(digits));
}

/** A number rounded to 10 significant digits in its shortest form (0.30000000000000004 → "0.3"). */
export function displayNumber(value: number): string {
  return String(significant(value, shownDigits));
}

/** The number a field's text stands for; empty or blank text is NaN, never 0. */
export function fieldNumber(text: string): number {
  return text.trim() === '' ? Number.NaN : Number(text);
}

/** The typed move step when it is a usable length (above 0, at most 1000 m), else null. */
export function acceptedSnapStep(text: string, unit: DisplayUnit): number | null {
  const step = fieldNumber(text);
  return Number.isFinite(step) && step > 0 && step <= maxSnapStepMetres / UnitTable[unit] ? step : null;
}

/** The move step after a change of display unit: the number stays, cut back to at most 1000 m in the new unit. */
export function snapStepInUnit(step: number, unit: DisplayUnit): number {
  return Math.min(step, maxSnapStepMetres / UnitTable[unit]);
}

/** The gizmo's move snap in metres; 0 turns all snapping off. */
export function gizmoSnap(snapOn: boolean, snapStep: number, unit: DisplayUnit): number {
  return snapOn ? snapStep * UnitTable[unit] : 0;
}

const defaults: Record<TransformKey, Vec3> = { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] };

function triple(node: SceneNode, key: TransformKey): Vec3 {
  // Nodes straight from the normaliser always hold all three; the defaults cover partial ones.
  const value = (node as Partial<SceneNode>)[key];
  return [...(value ?? defaults[key])] as Vec3;
}

export interface SizeField {
  value: number;
  disabled: boolean;
}

/** The part's size along each own axis in the display unit; an axis without thickness cannot be set. */
export function sizeFields(node: SceneNode, base: Vec3 | null, unit: DisplayUnit): SizeField[] {
  const scale = triple(node, 'scale');
  return [0, 1, 2].map((axis) => {
    const extent = base?.[axis] ?? 0;
    return {
      value: base === null ? 0 : (extent * Math.abs(scale[axis] ?? 1)) / UnitTable[unit],
      disabled: base === null || !(extent >= minThickness),
    };
  });
}

/** The scale change that gives the part `value` display units along `axis` (throws the size messages). */
export function sizeChange(node: SceneNode, base: Vec3, axis: Axis, value: number, unit: DisplayUnit): TransformChange {
  const scale = sizeToScale(node, base, axis, value * UnitTable[unit]);
  scale[axis] = significant(scale[axis], scaleDigits);
  return { scale };
}

/** One transform field's shown value: positions in the display unit, rotations in degrees, scale factors. */
export function transformFieldValue(node: SceneNode, key: TransformKey, axis: Axis, unit: DisplayUnit): number {
  const value = triple(node, key)[axis];
  return key === 'position' ? value / UnitTable[unit] : value;
}

/** The whole triple of `key` with one component replaced by the entered value. */
export function transformFieldChange(node: SceneNode, key: TransformKey, axis: Axis, value: number, unit: DisplayUnit): TransformChange {
  const next = triple(node, key);
  next[axis] = key === 'position' ? value * UnitTable[unit] : value;
  return { [key]: next };
}

/**
 * The unscaled own-frame size of the part's built object in metres, or null when the build has
 * none. Vertices are float32, so the size is rounded to what they hold: a 0.2 m box measures
 * 0.2, not 0.200000003.
 */
export function builtPartSize(root: Object3D, path: PartPath): Vec3 | null {
  const object = findPartObject(root, path);
  return object ? (ownFrameSize(object).map((extent) => significant(extent, measuredDigits)) as Vec3) : null;
}
