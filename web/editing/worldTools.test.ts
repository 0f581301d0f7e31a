import { Matrix4, type Box3 } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { lockedMessage } from '../scene/addressing';
import { composeTransform } from '../scene/transform';
import type { PartPath, SceneDocument } from '../scene/types';
import { partWorldBoxes, viewportBuildingMessage } from '../geometry/builtModel';
import { box, group, nodeById, scene } from './testScenes';
import { alignCountMessage, alignParts, mirrorParts } from './worldTools';

const closeTo = (actual: readonly number[], expected: readonly number[]) =>
  actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i] as number, 9));

function worldBoxes(doc: SceneDocument, paths: PartPath[]): Box3[] {
  return partWorldBoxes(buildScene(doc), paths);
}

const doc = scene([
  box('__proto__', { position: [-4, 1, 0], rotation: [0, 0, 20] }),
  group('constructor', [box('inner', { params: { width: 2 }, position: [1, 0, 0] })], {
    position: [3, 0, 0],
    scale: [-1, 2, 1],
  }),
  box('right', { position: [8, -2, 1], params: { depth: 0.5 } }),
  box('pinned', { locked: true, position: [0, 5, 0] }),
]);
const model = buildScene(doc);

describe('alignParts', () => {
  it.each([
    ['min', (box: Box3) => box.min.x],
    ['center', (box: Box3) => (box.min.x + box.max.x) / 2],
    ['max', (box: Box3) => box.max.x],
  ] as const)('lines up the %s edges on X, nested and mirrored parents included', (edge, value) => {
    const paths = ['0', '1.0', '2'];
    const before = worldBoxes(doc, paths);
    const target = edge === 'min' ? before[0]!.min.x : edge === 'max' ? before[2]!.max.x : (before[0]!.min.x + before[2]!.max.x) / 2;
    const result = alignParts(doc, paths, model, 0, edge);
    expect(result.ids).toEqual(['__proto__', 'inner', 'right']);
    const after = worldBoxes(result.doc, paths);
    after.forEach((box, i) => {
      expect(value(box)).toBeCloseTo(target, 9);
      // Only the X placement changes.
      expect(box.min.y).toBeCloseTo(before[i]!.min.y, 9);
      expect(box.max.z).toBeCloseTo(before[i]!.max.z, 9);
    });
  });

  it('leaves the part that already sits on the edge exactly as it was', () => {
    const result = alignParts(doc, ['0', '2'], model, 0, 'min');
    expect(nodeById(result.doc, '__proto__')).toEqual(nodeById(doc, '__proto__'));
    expect(result.ids).toEqual(['__proto__', 'right']);
  });

  it.each([
    [['0'], alignCountMessage],
    [['1', '1.0'], alignCountMessage],
    [['0', '3'], lockedMessage],
  ])('refuses %j', (paths, message) => {
    expect(() => alignParts(doc, paths, model, 1, 'center')).toThrow(message);
  });

  it('refuses while the model lacks a part', () => {
    const older = buildScene(scene([box('__proto__')]));
    expect(() => alignParts(doc, ['0', '2'], older, 0, 'min')).toThrow(viewportBuildingMessage);
  });
});

describe('mirrorParts', () => {
  it('mirrors one part about its own centre: same world box, negative X scale; twice restores it', () => {
    const once = mirrorParts(doc, ['2'], model, 0);
    expect(once.ids).toEqual(['right']);
    const mirrored = nodeById(once.doc, 'right');
    expect(mirrored.scale[0]).toBeCloseTo(-1, 9);
    closeTo(mirrored.rotation, [0, 0, 0]);
    const [before] = worldBoxes(doc, ['2']);
    const [after] = worldBoxes(once.doc, ['2']);
    closeTo(after!.min.toArray(), before!.min.toArray());
    closeTo(after!.max.toArray(), before!.max.toArray());

    const twice = mirrorParts(once.doc, ['2'], buildScene(once.doc), 0);
    closeTo(nodeById(twice.doc, 'right').scale, [1, 1, 1]);
  });

  it.each([
    [1, new Matrix4().makeRotationZ(Math.PI)],
    [2, new Matrix4().makeRotationY(Math.PI)],
  ] as const)('mirrors across axis %i as a negative X scale and a half turn', (axis, halfTurn) => {
    const result = mirrorParts(doc, ['2'], model, axis);
    const mirrored = nodeById(result.doc, 'right');
    closeTo(mirrored.scale, [-1, 1, 1]);
    closeTo(composeTransform({ rotation: mirrored.rotation }).elements, halfTurn.elements);
  });

  it('swaps parts across the centre of their common box, nested in a mirrored group or not', () => {
    const paths = ['0', '1.0'];
    const before = worldBoxes(doc, paths);
    const result = mirrorParts(doc, paths, model, 0);
    const after = worldBoxes(result.doc, paths);
    const centre = (Math.min(before[0]!.min.x, before[1]!.min.x) + Math.max(before[0]!.max.x, before[1]!.max.x)) / 2;
    before.forEach((box, i) => {
      expect(after[i]!.min.x).toBeCloseTo(2 * centre - box.max.x, 9);
      expect(after[i]!.max.y).toBeCloseTo(box.max.y, 9);
    });
    expect(nodeById(result.doc, 'inner').scale[0]).toBeCloseTo(-1, 9);
  });

  it('refuses a locked part', () => {
    expect(() => mirrorParts(doc, ['2', '3'], model, 0)).toThrow(lockedMessage);
  });

  it('refuses while the model lacks a part', () => {
    const older = buildScene(scene([box('__proto__')]));
    expect(() => mirrorParts(doc, ['2'], older, 0)).toThrow(viewportBuildingMessage);
  });
});
