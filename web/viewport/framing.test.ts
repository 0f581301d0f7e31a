import { Box3, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { frameBox, gridScaleFor, halfHeightAt, orthographicSides, type ViewName } from './framing';

const sin22 = Math.sin(Math.PI / 8);
const cube = (side: number, center = new Vector3()) =>
  new Box3().setFromCenterAndSize(center, new Vector3(side, side, side));

describe('frameBox', () => {
  it.each<[string, Box3, number, number, number]>([
    // label, box, aspect, expected half height, expected distance
    ['a 1 m cube in a square view', cube(1), 1, 0.65 * Math.sqrt(3), (0.65 * Math.sqrt(3)) / sin22],
    ['a wide view frames like a square one', cube(1), 2, 0.65 * Math.sqrt(3), (0.65 * Math.sqrt(3)) / sin22],
    ['a tall view (aspect 0.5) moves back twice as far', cube(1), 0.5, 1.3 * Math.sqrt(3), (1.3 * Math.sqrt(3)) / sin22],
    ['a speck is framed as a 0.01 m diagonal', cube(0.0001), 1, 0.0065, 0.0065 / sin22],
    ['a flat box uses its diagonal', new Box3(new Vector3(0, 0, 0), new Vector3(3, 0, 4)), 1, 3.25, 3.25 / sin22],
  ])('%s', (_, box, aspect, halfHeight, distance) => {
    const framing = frameBox(box, 'perspective', aspect)!;
    expect(framing.halfHeight).toBeCloseTo(halfHeight, 9);
    expect(framing.distance).toBeCloseTo(distance, 9);
    expect(framing.position.distanceTo(framing.target)).toBeCloseTo(distance, 9);
    expect(framing.target.toArray()).toEqual(box.getCenter(new Vector3()).toArray());
  });

  it('stands about 1.6985 diagonals away in a view at least as wide as it is tall', () => {
    expect(frameBox(cube(1 / Math.sqrt(3)), 'front', 1.6)!.distance).toBeCloseTo(1.6985, 4);
  });

  it.each<[ViewName, [number, number, number], [number, number, number]]>([
    ['front', [0, 0, 1], [0, 1, 0]],
    ['top', [0, 1, 0], [0, 0, -1]],
    ['side', [1, 0, 0], [0, 1, 0]],
    ['perspective', [1, 0.7, 1.2], [0, 1, 0]],
  ])('the %s view looks from %j with up %j', (view, direction, up) => {
    const center = new Vector3(1, 2, 3);
    const framing = frameBox(cube(2, center), view, 1)!;
    const seen = framing.position.clone().sub(center).normalize();
    const expected = new Vector3(...direction).normalize();
    expect(seen.distanceTo(expected)).toBeLessThan(1e-12);
    expect(framing.up.toArray()).toEqual(up);
  });

  it.each([
    [0.001, 0.0001, 101],
    [1, Math.sqrt(3) / 1000, 100 * Math.sqrt(3) + 100],
    [100, (100 * Math.sqrt(3)) / 1000, 10000 * Math.sqrt(3) + 100],
  ])('clips a %f m cube between near and far planes in proportion', (side, near, far) => {
    const framing = frameBox(cube(side), 'perspective', 1)!;
    expect(framing.near).toBeCloseTo(near, 12);
    expect(framing.far).toBeCloseTo(far, 9);
  });

  it('has nothing to frame in an empty box', () => {
    expect(frameBox(new Box3(), 'top', 1)).toBeNull();
  });
});

describe('grid scale', () => {
  it.each([
    [0.01, 0.001],
    [0.05, 0.001],
    [0.5, 0.01],
    [1, 0.1],
    // A model between 1 and 10 metres gets a 2-metre grid of 5-centimetre cells.
    [9.99, 0.1],
    [10, 1],
    [1000, 100],
    [10000, 1000],
  ])('a %f m diagonal scales the grid by %f', (size, scale) => {
    expect(gridScaleFor(size)).toBeCloseTo(scale, 12);
  });
});

it('keeps the orthographic picture as high as the perspective one at the same distance', () => {
  const framing = frameBox(cube(1), 'front', 1.5)!;
  expect(halfHeightAt(framing.distance)).toBeCloseTo(framing.halfHeight, 12);
  expect(orthographicSides(2, 1.5)).toEqual({ left: -3, right: 3, top: 2, bottom: -2 });
});
