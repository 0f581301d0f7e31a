import { Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { sceneOf } from '../geometry/testScenes';
import { componentCamera, thumbnailRect } from './thumbnails';

describe('thumbnailRect', () => {
  it.each([
    ['a wide view, banded above and below', 1200, 600, { x: 0, y: 20, width: 240, height: 120 }],
    ['a tall view, banded left and right', 600, 1200, { x: 80, y: 0, width: 80, height: 160 }],
    ['the picture’s own shape, filling it', 480, 320, { x: 0, y: 0, width: 240, height: 160 }],
    ['a small view, enlarged', 120, 40, { x: 0, y: 40, width: 240, height: 80 }],
  ])('places %s', (_, width, height, rect) => {
    expect(thumbnailRect(width, height)).toEqual(rect);
  });
});

describe('componentCamera', () => {
  it('frames a tall, thin component by its diagonal from the front right, above', () => {
    const model = buildScene(sceneOf([{ type: 'box', params: { width: 0.1, height: 4, depth: 0.1 }, position: [0, 2, 0] }]));
    const camera = componentCamera(model);
    const diagonal = Math.hypot(0.1, 4, 0.1);
    const offset = camera.position.clone().sub(new Vector3(0, 2, 0));
    expect(offset.length()).toBeCloseTo(diagonal * 1.7, 6);
    expect(offset.normalize().distanceTo(new Vector3(1, 0.7, 1.2).normalize())).toBeLessThan(1e-9);
    expect([camera.fov, camera.aspect]).toEqual([45, 1.5]);
    // Float32 vertices: the diagonal is exact to about 1e-7.
    expect(camera.far).toBeCloseTo(100 * diagonal + 100, 4);
    expect(camera.near).toBeCloseTo(diagonal / 1000, 9);
  });

  it('looks at the plain background around the origin when every part is hidden', () => {
    const camera = componentCamera(buildScene(sceneOf([{ type: 'box', position: [5, 5, 5], hidden: true }])));
    expect(camera.position.length()).toBeCloseTo(0.017, 9);
    expect(camera.near).toBe(0.0001);
  });
});
