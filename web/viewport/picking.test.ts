import { PerspectiveCamera, Vector2, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { loadManifold } from '../geometry/loadManifold';
import { assetIdOf, gridMesh, sceneOf } from '../geometry/testScenes';
import { isClick, pickPart, pointerNdc } from './picking';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

describe('clicks', () => {
  it.each([
    [{ x: 10, y: 10 }, { x: 10, y: 10 }, true],
    [{ x: 10, y: 10 }, { x: 13, y: 14 }, true],
    [{ x: 10, y: 10 }, { x: 13, y: 14.1 }, false],
    [{ x: 10, y: 10 }, { x: 4, y: 10 }, false],
  ])('a press at %j and a release at %j pick: %s', (press, release, picks) => {
    expect(isClick(press, release)).toBe(picks);
  });

  it.each([
    [{ x: 100, y: 50 }, [0, 0]],
    [{ x: 50, y: 25 }, [-1, 1]],
    [{ x: 150, y: 75 }, [1, -1]],
    [{ x: 125, y: 37.5 }, [0.5, 0.5]],
  ])('maps %j in a 100 × 50 view at (50, 25) to %j', (spot, ndc) => {
    expect(pointerNdc(spot, { left: 50, top: 25, width: 100, height: 50 }).toArray()).toEqual(ndc);
  });
});

describe('pickPart', () => {
  const asset = assetIdOf('a');
  const model = buildScene(
    sceneOf([
      { type: 'box', position: [-2, 0, 0] },
      { type: 'group', position: [2, 0, 0], children: [{ type: 'sphere' }] },
      { type: 'box', position: [0, 0, 2], params: { width: 0.5, height: 0.5, depth: 0.5 }, hidden: true },
      { type: 'box' },
      { type: 'mesh', assetId: asset, position: [-0.5, 1.5, 0] },
      { type: 'boolean', operation: 'union', position: [0, -2, 0], children: [{ type: 'box' }, { type: 'sphere', params: { radius: 0.6 } }] },
    ]),
    new Map([[asset, gridMesh(2)]]),
  );
  const camera = new PerspectiveCamera(45, 1, 0.1, 100);
  camera.position.set(0, 0, 10);
  camera.lookAt(0, 0, 0);
  camera.updateMatrixWorld();
  const at = (x: number, y: number) => {
    const point = new Vector3(x, y, 0).project(camera);
    return new Vector2(point.x, point.y);
  };

  it.each([
    ['a part', -2, 0, '0'],
    ['the innermost part of a group, not the group', 2, 0, '1.0'],
    ['the visible part behind a hidden one', 0, 0, '3'],
    ['an imported primitive as its mesh part', 0, 2, '4'],
    ['a boolean’s surface as the boolean', 0, -2, '5'],
    ['nothing in empty space', 3.5, 3.5, null],
  ])('picks %s', (_, x, y, path) => {
    expect(pickPart(model, camera, at(x, y))).toBe(path);
  });
});
