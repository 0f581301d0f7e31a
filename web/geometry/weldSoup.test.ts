import { MeshoptSimplifier } from 'meshoptimizer';
import { beforeAll, describe, expect, it } from 'vitest';
import { soupWeldReach } from './reduceMesh';
import { float32Step, noisyTorus, torusSegments, wusonSoup, type Point } from './testSoups';
import { weldTolerance } from './weld';
import { weldByDistance } from './weldByDistance';
import { vertexNormals } from './vertexNormals';
import { weldDistance, weldSoupPositions, weldSoupWithNormals } from './weldSoup';

/** The weld by distance over every corner, at the distance measured over every corner. */
function weldOverCorners(positions: Float32Array) {
  return weldByDistance(positions.slice(), weldDistance(positions, soupWeldReach));
}

/** Numbers as a file holds them, read in metres or in millimetres (a thousandth, rounded to 32 bits as import does). */
const units = { m: 1, mm: 0.001 } as const;
const placed = (soup: Float32Array, by: Point, scale: number) => soup.map((value, i) => (value + (by[i % 3] as number)) * scale);

describe('weldDistance', () => {
  it.each([
    ['at the origin', [0, 0, 0]],
    ['at x = 150', [150, 0, 0]],
    ['at x = −1000', [-1000, 0, 0]],
    ['off every axis', [-600, 250, -400]],
  ] as [string, Point][])('covers two 32-bit steps of the largest coordinate, and no more than four, for a torus %s', (_, at) => {
    const soup = noisyTorus(at);
    const largest = soup.reduce((most, value) => Math.max(most, Math.abs(value)), 0);
    const distance = weldDistance(soup, soupWeldReach);
    expect(distance).toBeGreaterThanOrEqual(Math.max(2 * float32Step(largest), weldTolerance(soup, soupWeldReach.fraction)));
    expect(distance).toBeLessThanOrEqual(Math.max(4 * float32Step(largest), weldTolerance(soup, soupWeldReach.fraction)));
  });

  it('follows the diagonal near the origin, where a 32-bit step is finer', () => {
    const soup = noisyTorus([0, 0, 0]);
    expect(weldDistance(soup, { floatSteps: 2, fraction: 1e-5 })).toBe(weldTolerance(soup, 1e-5));
  });

  it.each([[0, 0, 0], [150, 0, 0], [-600, 250, -400]] as Point[])('scales with the unit, for a torus at %s', (...at) => {
    const [metres, millimetres] = Object.values(units).map((scale) => weldDistance(placed(noisyTorus([0, 0, 0]), at, scale), soupWeldReach));
    expect((metres as number) / (millimetres as number)).toBeCloseTo(1000, 3);
  });
});

describe('weldSoupPositions', () => {
  beforeAll(() => MeshoptSimplifier.ready);

  it.each([
    ['a real soup', wusonSoup()],
    ['a torus whose corners are apart by rounding', noisyTorus([150, 0, 0])],
    ['a repeated corner and a point without extent', new Float32Array([2, 2, 2, 2, 2, 2, 2, 2, 2])],
    ['no corners', new Float32Array(0)],
  ])('welds %s as the weld by distance over every corner does', (_, soup) => {
    const welded = weldSoupPositions(soup, soupWeldReach);
    expect(welded).toEqual(weldOverCorners(soup));
  });

  it.each([
    ['at the origin', [0, 0, 0]],
    ['at x = 150', [150, 0, 0]],
    ['at x = −150', [-150, 0, 0]],
    ['at z = 150', [0, 0, 150]],
    ['at x = 1000', [1000, 0, 0]],
    ['off every axis', [-600, 250, -400]],
  ] as [string, Point][])('joins every copy of a torus corner %s, read in m or mm', (_, at) => {
    for (const scale of Object.values(units)) {
      const soup = noisyTorus(at).map((value) => value * scale);
      expect(weldSoupPositions(soup, soupWeldReach).count).toBe(torusSegments.ring * torusSegments.tube);
    }
  });

  it.each([
    ['at the origin', [0, 0, 0]],
    ['moved by its own width', [-1.5, 0, 0]],
    ['moved along its height', [0, 1, 0]],
  ] as [string, Point][])('keeps the separate open borders of Wuson.stl apart %s, read in m or mm', (_, by) => {
    for (const scale of Object.values(units)) {
      const soup = placed(wusonSoup(), by, scale);
      // Only corners that repeat a position bit for bit are one: its borders lie 8 steps apart.
      const distinct = new Set(Array.from({ length: soup.length / 3 }, (__, v) => soup.subarray(3 * v, 3 * v + 3).join(' ')));
      expect(weldSoupPositions(soup, soupWeldReach).count).toBe(distinct.size);
    }
  });

  it.each([
    ['a real soup', async () => wusonSoup()],
    ['a torus whose corners are apart by rounding', async () => noisyTorus([150, 0, 0])],
    ['two triangles that weld into one point', async () => new Float32Array(18).fill(2)],
  ])('gives %s the smooth normals of its welded mesh along with the same weld', async (_, soup) => {
    const positions = await soup();
    const { normals, ...welded } = weldSoupWithNormals(positions, soupWeldReach);
    const plain = weldSoupPositions(positions, soupWeldReach);
    expect(welded).toEqual(plain);
    expect(normals).toEqual(vertexNormals(plain.positions, plain.remap));
  });

  it.each([0, -1, Number.NaN])('refuses a share of %f of the diagonal where it sets the distance', (fraction) => {
    expect(() => weldSoupPositions(new Float32Array([0, 0, 0, 1, 1, 1, 2, 0, 0]), { floatSteps: 0, fraction })).toThrow(RangeError);
  });
});
