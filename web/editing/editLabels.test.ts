import { expect, it } from 'vitest';
import {
  featureDiametersLabel,
  featureLockLabel,
  flagLabel,
  insertedComponentLabel,
  mirroredLabel,
  setFieldLabel,
  setSizeLabel,
} from './editLabels';

it.each([
  [setSizeLabel(1), 'Set size Y'],
  [setFieldLabel('position', 0), 'Set position X'],
  [setFieldLabel('scale', 2), 'Set scale Z'],
  [mirroredLabel(2), 'Mirrored Z'],
  [flagLabel('hidden', true), 'Hid selection'],
  [flagLabel('hidden', false), 'Showed selection'],
  [flagLabel('locked', true), 'Locked selection'],
  [flagLabel('locked', false), 'Unlocked selection'],
  [insertedComponentLabel('Chair'), 'Inserted Chair'],
  [featureLockLabel(false), 'Unlocked feature'],
  [featureDiametersLabel(6), 'Set feature diameters to 6 mm'],
  [featureDiametersLabel(2.5), 'Set feature diameters to 2.5 mm'],
])('%s', (label, expected) => {
  expect(label).toBe(expected);
});
