import { describe, expect, it } from 'vitest';
import { cellOf, weldAttributes, weldPositions, weldTolerance } from './weld';

/** The weld by text keys, one per cell, first vertex kept: what the hash must reproduce. */
function weldByText(positions: ArrayLike<number>, tolerance: number) {
  const cells = new Map<string, number>();
  const remap: number[] = [];
  const kept: number[] = [];
  for (let i = 0; i < positions.length; i += 3) {
    const xyz = [positions[i], positions[i + 1], positions[i + 2]] as number[];
    const key = xyz.map((value) => Math.round(value / tolerance)).join(',');
    let index = cells.get(key);
    if (index === undefined) {
      index = cells.size;
      cells.set(key, index);
      kept.push(...xyz);
    }
    remap.push(index);
  }
  return { remap, kept };
}

/** A deterministic cloud snapped near cell borders, so many coordinates fall on or beside a half. */
function borderCloud(vertices: number, tolerance: number, offset: number): Float64Array {
  let seed = 7;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296;
  const positions = new Float64Array(vertices * 3);
  const nudges = [0, 0.5, -0.5, 0.4999999, 0.5000001, 0.25];
  for (let i = 0; i < positions.length; i++) {
    const cell = Math.floor(next() * 12) - 6;
    positions[i] = offset + (cell + (nudges[Math.floor(next() * nudges.length)] as number)) * tolerance;
  }
  return positions;
}

describe('weldPositions', () => {
  it.each([
    ['small cells around the origin', 1e-4, 0],
    ['millimetre cells', 1e-3, 0],
    ['cells far from the origin', 1e-3, 1e6],
    ['cells past 32 bits', 1e-9, 1e4],
  ])('welds exactly as one text key per cell would: %s', (_, tolerance, offset) => {
    const positions = borderCloud(20_000, tolerance, offset);
    const welded = weldPositions(positions, tolerance);
    const expected = weldByText(positions, tolerance);
    expect(Array.from(welded.remap)).toEqual(expected.remap);
    expect(Array.from(welded.positions)).toEqual(expected.kept);
    expect(welded.count).toBe(expected.kept.length / 3);
    expect(welded.count).toBeLessThan(20_000);
  });

  it('grows past its first guess when few vertices repeat', () => {
    // Far more cells than a soup would open: the table must grow several times.
    const positions = borderCloud(30_000, 1e-6, 0).map((value, i) => value + (i % 7) * 1e-3);
    const welded = weldPositions(positions, 1e-6);
    expect(Array.from(welded.remap)).toEqual(weldByText(positions, 1e-6).remap);
    expect(welded.count).toBeGreaterThan(10_000);
  });

  it('keeps the first coordinates, joins 0 with -0 and non-finite coordinates with their like', () => {
    const positions = new Float32Array([
      0.04, 0, 0, // cell 0
      -0.04, -0, 0, // cell -0: the same
      0.06, 0, 0, // cell 1
      Number.NaN, 0, 0,
      Number.NaN, 0, 0,
      Infinity, 0, 0,
    ]);
    const welded = weldPositions(positions, 0.1);
    expect(Array.from(welded.remap)).toEqual([0, 0, 1, 2, 2, 3]);
    expect(welded.positions[0]).toBeCloseTo(0.04, 7);
    expect(welded.positions[3]).toBeCloseTo(0.06, 7);
  });

  it.each([0, -1, Number.NaN, Infinity])('refuses a tolerance of %f', (tolerance) => {
    expect(() => weldPositions(new Float64Array(3), tolerance)).toThrow(RangeError);
  });

  it('refuses positions that do not come in threes', () => {
    expect(() => weldPositions(new Float64Array(4), 1)).toThrow(RangeError);
  });

  it('welds an empty array to nothing', () => {
    expect(weldPositions(new Float64Array(0), 1)).toEqual({ remap: new Uint32Array(0), positions: new Float64Array(0), count: 0 });
  });
});

describe('cellOf', () => {
  it.each([
    0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994, 0.5000000000000001, -0.5000000000000001,
    -1e-300, 1e-300, -0.9999999999999999, 2 ** 52 + 1, -(2 ** 52) - 1, 2 ** 53, 4503599627370495.5, -4503599627370495.5,
    Number.MAX_VALUE, -Number.MAX_VALUE, Infinity, -Infinity,
  ])('rounds %f as Math.round does', (value) => {
    // Numerically: −0 and 0 are the same cell.
    expect(cellOf(value, 1) === Math.round(value)).toBe(true);
  });

  it('passes NaN through and divides by the tolerance first', () => {
    expect(cellOf(Number.NaN, 1)).toBeNaN();
    expect(cellOf(0.15, 0.1)).toBe(Math.round(0.15 / 0.1));
    expect(Object.is(cellOf(-0.2, 1), 0)).toBe(true);
  });
});

describe('weldTolerance', () => {
  it('follows the size of the model, so a change of unit welds alike', () => {
    const metres = borderCloud(5_000, 1e-3, 0.5).map((value) => value * 0.01);
    const millimetres = metres.map((value) => value * 1000);
    const fraction = 1e-5;
    expect(weldTolerance(millimetres, fraction) / weldTolerance(metres, fraction)).toBeCloseTo(1000, 9);
    const inMetres = weldPositions(metres, weldTolerance(metres, fraction));
    const inMillimetres = weldPositions(millimetres, weldTolerance(millimetres, fraction));
    expect(inMillimetres.count).toBe(inMetres.count);
  });

  it('measures the diagonal of the finite vertices', () => {
    const positions = new Float64Array([0, 0, 0, 3, 4, 12, Number.NaN, 1e9, Infinity]);
    expect(weldTolerance(positions, 0.5)).toBe(6.5);
  });

  it.each([
    ['no positions', new Float64Array(0)],
    ['one point', new Float64Array([2, 2, 2, 2, 2, 2])],
  ])('gives the fraction itself for %s', (_, positions) => {
    expect(weldTolerance(positions, 1e-6)).toBe(1e-6);
  });
});

describe('weldAttributes', () => {
  it('keeps texture seams apart where positions meet, and joins only what the positions join', () => {
    // Vertices 0–2 share a position; 3 has its own with the same texture coordinate as 0.
    const remap = new Uint32Array([0, 0, 0, 1, 0]);
    const uv = new Float32Array([0.5, 0.5, 0.50001, 0.5, 0.75, 0.5, 0.5, 0.5, 0.75, 0.5]);
    const welded = weldAttributes(remap, [{ values: uv, size: 2 }], 1e-4);
    expect(Array.from(welded.remap)).toEqual([0, 0, 1, 2, 1]);
    expect(Array.from(welded.first)).toEqual([0, 2, 3]);
  });

  it('without attributes keeps the weld as it is', () => {
    const welded = weldAttributes(new Uint32Array([0, 1, 0, 2]), [], 1e-4);
    expect([Array.from(welded.remap), Array.from(welded.first), welded.count]).toEqual([[0, 1, 0, 2], [0, 1, 3], 3]);
  });
});
