import { describe, expect, it } from 'vitest';
import { lockedMessage } from '../scene/addressing';
import type { TransformChange, Vec3 } from '../scene/types';
import { box, group, nodeById, scene } from './testScenes';
import {
  finiteTripleMessage,
  noThicknessMessage,
  nonPositiveSizeMessage,
  positionRangeMessage,
  scaleRangeMessage,
  setTransform,
  setTransforms,
  sizeToScale,
  type Axis,
} from './transformEdits';

const doc = scene([
  box('__proto__', { position: [1, 2, 3], rotation: [10, 0, 0] }),
  group('constructor', [box('inner')]),
  group('vault', [box('kept')], { locked: true }),
  group('holder', [box('pinned', { locked: true })]),
]);

describe('setTransform', () => {
  it.each<[string, TransformChange, Partial<Record<'position' | 'rotation' | 'scale', Vec3>>]>([
    ['position at the limit', { position: [1000, 0, -1000] }, { position: [1000, 0, -1000], rotation: [10, 0, 0] }],
    ['rotation reduced by the normaliser', { rotation: [400, 0, -30] }, { position: [1, 2, 3], rotation: [40, 0, -30] }],
    ['scale with a mirror', { scale: [-2, 10, 0.001] }, { scale: [-2, 10, 0.001] }],
    ['a computed scale off the limit by rounding only', { scale: [10.000000000000002, 1, 1] }, { scale: [10, 1, 1] }],
  ])('%s', (_, change, expected) => {
    const next = setTransform(doc, '0', change);
    expect(nodeById(next, '__proto__')).toMatchObject(expected);
  });

  it.each<[TransformChange, string]>([
    [{ scale: [0, 1, 1] }, scaleRangeMessage],
    [{ scale: [1, 10.5, 1] }, scaleRangeMessage],
    [{ position: [1000.5, 0, 0] }, positionRangeMessage],
    [{ position: [0, Number.NaN, 0] }, finiteTripleMessage('position')],
    [{ rotation: [0, 0, Number.POSITIVE_INFINITY] }, finiteTripleMessage('rotation')],
    [{ scale: [1, 1] as unknown as Vec3 }, finiteTripleMessage('scale')],
    [{ scale: ['1', 1, 1] as unknown as Vec3 }, finiteTripleMessage('scale')],
    // Keys are checked in the change's own order: the first bad one speaks.
    [{ scale: [0, 1, 1], position: [2000, 0, 0] }, scaleRangeMessage],
    [{ position: [2000, 0, 0], scale: [0, 1, 1] }, positionRangeMessage],
  ])('refuses %j', (change, message) => {
    expect(() => setTransform(doc, '0', change)).toThrow(message);
  });

  it('changes nothing but the transform, even when the change carries other keys', () => {
    const change = { position: [5, 5, 5], id: 'stolen', locked: true, hidden: true } as TransformChange;
    const next = setTransform(doc, '0', change);
    expect(nodeById(next, '__proto__')).toEqual({ ...nodeById(doc, '__proto__'), position: [5, 5, 5] });
  });

  it.each([
    ['a locked group', '2'],
    ['a part in a locked group', '2.0'],
    ['a group holding a locked part', '3'],
  ])('refuses %s', (_, path) => {
    expect(() => setTransform(doc, path, { position: [0, 1, 0] })).toThrow(lockedMessage);
  });

  it.each([
    ['', 'Invalid part selection'],
    ['9', 'The selected part no longer exists'],
  ])('refuses the stale path %j', (path, message) => {
    expect(() => setTransform(doc, path, { position: [0, 1, 0] })).toThrow(message);
  });
});

describe('setTransforms', () => {
  it('applies every change and selects the parts in list order', () => {
    const result = setTransforms(doc, [
      { path: '1.0', change: { position: [0, 4, 0] } },
      { path: '0', change: { scale: [2, 2, 2] } },
    ]);
    expect(result.ids).toEqual(['inner', '__proto__']);
    expect(nodeById(result.doc, 'inner').position).toEqual([0, 4, 0]);
    expect(nodeById(result.doc, '__proto__').scale).toEqual([2, 2, 2]);
  });

  it('refuses the whole batch when one part is locked', () => {
    const changes = [
      { path: '0', change: { position: [0, 4, 0] as Vec3 } },
      { path: '3', change: { position: [0, 4, 0] as Vec3 } },
    ];
    expect(() => setTransforms(doc, changes)).toThrow(lockedMessage);
  });
});

describe('sizeToScale', () => {
  const mirrored = nodeById(scene([box('b', { scale: [-2, 1.5, 1] })]), 'b');

  it.each<[string, Vec3, Axis, number, Vec3]>([
    ['a mirrored axis stays mirrored', [0.5, 1, 1], 0, 3, [-6, 1.5, 1]],
    ['a positive axis', [0.5, 0.2, 1], 1, 0.6, [-2, 3, 1]],
    ['a result beyond the scale range is left to setTransform', [0.5, 1, 0.01], 2, 1, [-2, 1.5, 100]],
  ])('%s', (_, size, axis, length, expected) => {
    const scale = sizeToScale(mirrored, size, axis, length);
    scale.forEach((value, i) => expect(value).toBeCloseTo(expected[i] as number, 12));
  });

  it.each<[number, Vec3, string]>([
    [0, [1, 1, 1], nonPositiveSizeMessage],
    [-1, [1, 1, 1], nonPositiveSizeMessage],
    [Number.NaN, [1, 1, 1], nonPositiveSizeMessage],
    [Number.POSITIVE_INFINITY, [1, 1, 1], nonPositiveSizeMessage],
    [1, [1, 0, 1], noThicknessMessage],
    [1, [1, 1e-11, 1], noThicknessMessage],
  ])('refuses the length %s on own size %j (axis Y)', (length, size, message) => {
    expect(() => sizeToScale(mirrored, size, 1, length)).toThrow(message);
  });
});
