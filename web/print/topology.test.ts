import { describe, expect, it } from 'vitest';
import { cubeTriangles, reversed, soup } from './testMeshes';
import { facesToSoup, weldTopology } from './topology';

const cube = cubeTriangles();

describe('weldTopology', () => {
  it('finds one closed, consistent, positive shell in a closed cube', () => {
    const t = weldTopology(soup(cube), 0.001);
    expect(t.vertices).toHaveLength(8);
    expect(t.shells).toHaveLength(1);
    expect([t.open, t.nonManifold, t.winding]).toEqual([0, 0, 0]);
    expect(t.closed).toEqual([true]);
    expect(t.consistent).toEqual([true]);
    expect(t.volume[0]).toBeCloseTo(1000, 9);
    expect(t.lines).toEqual([]);
  });

  it('sees an open box: three open edges, not closed', () => {
    const t = weldTopology(soup(cube.slice(1)), 0.001);
    expect(t.open).toBe(3);
    expect(t.closed).toEqual([false]);
    expect(t.lines).toHaveLength(18);
  });

  it('gives one flipped face parity 1 and marks three winding edges', () => {
    const t = weldTopology(soup([reversed(cube[0]!), ...cube.slice(1)]), 0.001);
    expect(t.winding).toBe(3);
    expect(t.consistent).toEqual([false]);
    expect(t.parity[0]).toBe(1);
    expect(t.parity.slice(1).every((p) => p === 0)).toBe(true);
    expect(t.conflicts.size).toBe(0);
  });

  it('keeps an inside-out cube consistent with negative volume', () => {
    const t = weldTopology(soup(cube.map(reversed)), 0.001);
    expect([t.open, t.winding]).toEqual([0, 0]);
    expect(t.volume[0]).toBeCloseTo(-1000, 9);
  });

  it.each([
    ['same direction', cube[3]!],
    ['reversed', reversed(cube[3]!)],
  ])('counts a repeated face (%s) as a duplicate on three non-manifold edges', (_, extra) => {
    const t = weldTopology(soup([...cube, extra]), 0.001);
    expect(t.duplicates).toEqual(new Set([12]));
    expect(t.nonManifold).toBe(3);
  });

  it.each([
    [0.0004, 0.0006, false],
    [0.0006, 0.0014, true],
    [-0.0025, -0.0016, true],
    [-0.0025, -0.0035, false],
  ])('welds x=%s with x=%s only in the same grid cell (%s)', (x1, x2, welded) => {
    const t = weldTopology(soup([[[x1, 0, 0], [5, 0, 0], [5, 5, 0]], [[x2, 0, 0], [5, 5, 0], [0, 5, 0]]]), 0.001);
    expect(t.vertices).toHaveLength(welded ? 4 : 5);
  });

  it('marks zero-area faces degenerate and leaves them out of shells', () => {
    const t = weldTopology(soup([[[0, 0, 0], [1, 0, 0], [2, 0, 0]], [[0, 0, 0], [0, 0, 0.0001], [1, 1, 0]]]), 0.001);
    expect(t.degenerate).toEqual(new Set([0, 1]));
    expect(t.shells).toEqual([]);
    expect(t.component).toEqual([-1, -1]);
  });

  it('finds a flat, closed double-sided square with zero volume', () => {
    const a: [number, number, number] = [0, 0, 0];
    const b: [number, number, number] = [10, 0, 0];
    const c: [number, number, number] = [10, 0, 10];
    const d: [number, number, number] = [0, 0, 10];
    const t = weldTopology(soup([[a, b, c], [a, c, d], [a, d, b], [b, d, c]]), 0.001);
    expect(t.closed).toEqual([true]);
    expect(t.consistent).toEqual([true]);
    expect(Math.abs(t.volume[0]!)).toBeLessThanOrEqual(1e-12);
  });

  it('stops the edge overlay at 2,000 edges', () => {
    const strips = Array.from({ length: 700 }, (_, i) => [[i * 3, 0, 0], [i * 3 + 1, 0, 0], [i * 3, 1, 0]] as [number, number, number][]);
    const t = weldTopology(soup(strips), 0.001);
    expect(t.open).toBe(2100);
    expect(t.lines).toHaveLength(12_000);
  });

  it('turns faces back into a soup at the welded coordinates', () => {
    const t = weldTopology(soup([[[0.0001, 0, 0], [1, 0, 0], [0, 1, 0]], [[0.0002, 0, 0], [0, 1, 0], [1, 0, 0]]]), 0.001);
    expect(Array.from(facesToSoup(t.vertices, t.faces))).toEqual([0.0001, 0, 0, 1, 0, 0, 0, 1, 0, 0.0001, 0, 0, 0, 1, 0, 1, 0, 0]);
  });
});
