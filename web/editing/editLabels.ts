/** The history labels of manual edits: each revision a hand tool commits carries one as its prompt. */
import type { PartFlag } from '../scene/addressing';
import type { Axis, TransformKey } from './transformEdits';

/** The author of every manual revision. */
export const manualProvider = 'You';

export const axisLetters = ['X', 'Y', 'Z'] as const;

export const transformedPartLabel = 'Transformed part';
export const transformedSelectionLabel = 'Transformed selection';
export const duplicatedPartLabel = 'Duplicated part';
export const duplicatedSelectionLabel = 'Duplicated selection';
export const groupedSelectionLabel = 'Grouped selection';
export const ungroupedSelectionLabel = 'Ungrouped selection';
export const deletedSelectionLabel = 'Deleted selection';
export const alignedSelectionLabel = 'Aligned selection';
export const changedMaterialLabel = 'Changed material';
export const changedPartColorLabel = 'Changed part color';
export const reducedMeshLabel = 'Reduced mesh polygons';

/** "Set size X" for the size field of an axis. */
export function setSizeLabel(axis: Axis): string {
  return `Set size ${axisLetters[axis]}`;
}

/** "Set position X" … "Set scale Z" for one transform field. */
export function setFieldLabel(key: TransformKey, axis: Axis): string {
  return `Set ${key} ${axisLetters[axis]}`;
}

export function mirroredLabel(axis: Axis): string {
  return `Mirrored ${axisLetters[axis]}`;
}

/** "Hid selection", "Showed selection", "Locked selection" or "Unlocked selection". */
export function flagLabel(flag: PartFlag, value: boolean): string {
  if (flag === 'hidden') return value ? 'Hid selection' : 'Showed selection';
  return value ? 'Locked selection' : 'Unlocked selection';
}

export function insertedComponentLabel(componentName: string): string {
  return `Inserted ${componentName}`;
}

export function featureLockLabel(locked: boolean): string {
  return locked ? 'Locked feature' : 'Unlocked feature';
}

/** The diameter in millimetres, written as the shortest decimal text of the number (6, 2.5). */
export function featureDiametersLabel(millimetres: number): string {
  return `Set feature diameters to ${String(millimetres)} mm`;
}
