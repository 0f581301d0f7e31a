import { describe, expect, it } from 'vitest';
import { weldByDistance } from './weldByDistance';

/** The rule itself, point by point against every kept point: each joins the earliest kept point within `distance` on every axis. */
function weldedByRule(points: ArrayLike<number>, distance: number) {
  const kept: number[] = [];
  const remap: number[] = [];
  for (let p = 0; p < points.length / 3; p++) {
    const reach = kept.findIndex((k) => [0, 1, 2].every((axis) => Math.abs((points[3 * k + axis] as number) - (points[3 * p + axis] as number)) <= distance));
    remap.push(reach === -1 ? kept.push(p) - 1 : reach);
  }
  return { remap: Uint32Array.from(remap), positions: Float32Array.from(kept.flatMap((k) => [0, 1, 2].map((axis) => points[3 * k + axis] as number))), count: kept.length };
}

/** Seeded clusters of points a fraction of `distance` to a few times it apart, around `centre`. */
function clusters(count: number, distance: number, centre: number, seed: number): Float32Array {
  const random = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32;
  };
  const points = new Float32Array(3 * count);
  for (let p = 0; p < count; p += 4) {
    const hub = [0, 1, 2].map(() => centre + (random() - 0.5) * 40 * distance);
    for (let k = p; k < Math.min(p + 4, count); k++) {
      for (let axis = 0; axis < 3; axis++) points[3 * k + axis] = (hub[axis] as number) + (random() - 0.5) * 3 * distance;
    }
  }
  return points;
}

describe('weldByDistance', () => {
  const d = 0.25;

  it.each([
    ['a hair apart across a cell boundary', [d - 1e-6, 0, 0, d + 1e-6, 0, 0], [0, 0]],
    ['a hair apart across zero', [-1e-6, -1e-6, 0, 1e-6, 1e-6, 0], [0, 0]],
    ['exactly the distance apart', [0, 0, 0, d, 0, 0], [0, 0]],
    ['just beyond the distance, in one cell', [0.01, 0, 0, 0.01 + 1.01 * d, 0, 0], [0, 1]],
    ['within the distance on every axis, farther along the diagonal', [0, 0, 0, 0.9 * d, -0.9 * d, 0.9 * d], [0, 0]],
    ['within on two axes, beyond on the third', [0, 0, 0, 0.5 * d, 0.5 * d, -1.1 * d], [0, 1]],
    ['a run spaced at the distance: the third stays apart from the first', [0, 0, 0, d, 0, 0, 2 * d, 0, 0], [0, 0, 1]],
    ['within reach of two kept points: the earliest, not the nearest', [0, 0, 0, 1.5 * d, 0, 0, 0.9 * d, 0, 0], [0, 1, 0]],
    ['far from the origin, where a cell number is large', [1e6 * d, -3e5 * d, 0, 1e6 * d + 0.5 * d, -3e5 * d, 0], [0, 0]],
  ])('joins by distance alone for points %s', (_, points, remap) => {
    expect(Array.from(weldByDistance(Float32Array.from(points), d).remap)).toEqual(remap);
  });

  it('keeps each kept point at its own coordinates, in order of first occurrence', () => {
    const welded = weldByDistance(Float32Array.from([5, 5, 5, 1, 1, 1, 5.1, 5, 5, 1, 1.1, 1, 9, 9, 9]), d);
    expect(welded).toEqual({ remap: Uint32Array.from([0, 1, 0, 1, 2]), positions: Float32Array.from([5, 5, 5, 1, 1, 1, 9, 9, 9]), count: 3 });
  });

  it.each([
    ['at the origin', 0],
    ['far out on the positive side', 1e5],
    ['far out on the negative side', -1e5],
  ])('agrees with the rule applied point by point on dense clusters %s', (_, centre) => {
    const points = clusters(2000, d, centre * d, 7);
    const expected = weldedByRule(points, d);
    expect(expected.count).toBeLessThan(1900);
    expect(expected.count).toBeGreaterThan(500);
    expect(weldByDistance(points, d)).toEqual(expected);
  });

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])('refuses a distance of %f', (distance) => {
    expect(() => weldByDistance(new Float32Array(3), distance)).toThrow(RangeError);
  });

  it('refuses coordinates that do not come in threes', () => {
    expect(() => weldByDistance(new Float32Array(4), 1)).toThrow(RangeError);
  });
});
