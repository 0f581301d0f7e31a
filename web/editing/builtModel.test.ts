import { Group, Matrix4, Object3D, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { skewMessage } from '../scene/transform';
import type { Vec3 } from '../scene/types';
import { findPartObject, ownFrameSize, partWorldBoxes, viewportBuildingMessage, worldDeltaToLocal } from '../geometry/builtModel';
import { setTransforms } from './transformEdits';
import { box, group, scene } from './testScenes';

const closeTo = (actual: readonly number[], expected: readonly number[]) =>
  actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i] as number, 9));

const doc = scene([
  group(
    '__proto__',
    [
      box('constructor', { params: { width: 1, height: 2, depth: 3 }, rotation: [0, 30, 0], scale: [2, 2, 2], position: [1, 0, 0] }),
      { id: 'flat', type: 'plane', params: { width: 2, height: 1 } },
    ],
    { position: [10, 0, 0], scale: [-1, 1, 1] },
  ),
  group('tall', [box('turned', { rotation: [0, 0, 45] })], { scale: [1, 3, 1] }),
]);
const model = buildScene(doc);

describe('findPartObject', () => {
  it('finds the object of a path, the last one met when several claim it', () => {
    expect(findPartObject(model, '0.1')?.userData.nodeId).toBe('flat');
    const root = new Group();
    const first = new Object3D();
    const second = new Object3D();
    first.userData.nodePath = '0';
    second.userData.nodePath = '0';
    root.add(first);
    first.add(second);
    expect(findPartObject(root, '0')).toBe(second);
    expect(findPartObject(root, '1')).toBeNull();
  });
});

describe('ownFrameSize', () => {
  const cos30 = Math.cos(Math.PI / 6);
  it.each<[string, Vec3]>([
    ['0.0', [1, 2, 3]],
    ['0.1', [2, 0, 1]],
    // The turned, scaled box and the plane, measured in the mirrored group's own axes.
    ['0', [2 * cos30 + 6 * 0.5, 4, 2 * 0.5 + 6 * cos30]],
  ])('measures %s in its own frame without its own scale', (path, expected) => {
    closeTo(ownFrameSize(findPartObject(model, path) as Object3D), expected);
  });

  it('is zero for an object without vertices', () => {
    expect(ownFrameSize(new Group())).toEqual([0, 0, 0]);
  });
});

describe('partWorldBoxes', () => {
  it('gives the exact world box of each part, in the order asked', () => {
    const [plane, turned] = partWorldBoxes(model, ['0.1', '1.0']);
    closeTo(plane!.min.toArray(), [9, 0, -0.5]);
    closeTo(plane!.max.toArray(), [11, 0, 0.5]);
    const half = Math.SQRT1_2;
    closeTo(turned!.min.toArray(), [-half, -3 * half, -0.5]);
    closeTo(turned!.max.toArray(), [half, 3 * half, 0.5]);
  });

  it('refuses a path the model has no object for', () => {
    expect(() => partWorldBoxes(model, ['0.1', '5'])).toThrow(viewportBuildingMessage);
  });
});

describe('worldDeltaToLocal', () => {
  it('moves a part in world space while it stays inside its mirrored parent', () => {
    const delta = new Matrix4().makeTranslation(0, 2, 5);
    const changes = worldDeltaToLocal(model, ['0.0', '0.0', '0.0.0'], delta);
    expect(changes.map((entry) => entry.path)).toEqual(['0.0']);
    const moved = setTransforms(doc, changes).doc;
    const before = partWorldBoxes(model, ['0.0'])[0]!;
    const after = partWorldBoxes(buildScene(moved), ['0.0'])[0]!;
    closeTo(after.min.toArray(), before.min.clone().add(new Vector3(0, 2, 5)).toArray());
    closeTo(after.max.toArray(), before.max.clone().add(new Vector3(0, 2, 5)).toArray());
  });

  it('works from the given start matrices', () => {
    const start = new Matrix4().makeTranslation(0, 7, 0);
    const [entry] = worldDeltaToLocal(model, ['1'], new Matrix4().makeTranslation(1, 0, 0), new Map([['1', start]]));
    closeTo(entry!.change.position as Vec3, [1, 7, 0]);
  });

  it.each<[string, string, Matrix4, string]>([
    ['a part turned inside an unevenly scaled group, turned again', '1.0', new Matrix4().makeRotationZ(0.3), skewMessage],
    ['a missing part', '7', new Matrix4(), viewportBuildingMessage],
  ])('refuses %s', (_, path, delta, message) => {
    expect(() => worldDeltaToLocal(model, [path], delta)).toThrow(message);
  });

  it('refuses an object that has been detached from the model', () => {
    const loose = new Object3D();
    loose.userData.nodePath = '0';
    expect(() => worldDeltaToLocal(loose, ['0'], new Matrix4())).toThrow(viewportBuildingMessage);
  });
});
