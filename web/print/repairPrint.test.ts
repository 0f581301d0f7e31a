import { describe, expect, it } from 'vitest';
import { defaultPrintSettings, defaultRepairOptions, type PrintSettings, type RepairOptions } from './printInput';
import { capHoles, repairPrint } from './repairPrint';
import { cubeTriangles, printPart, reversed, soup } from './testMeshes';
import { weldTopology } from './topology';

const settings: PrintSettings = { ...defaultPrintSettings };
const allOn: RepairOptions = { clean: true, orient: true, reverse: true, cap: true, holeSize: 50 };
const quiet = () => undefined;
const cube = cubeTriangles();
type Corner = [number, number, number];

describe('repairPrint', () => {
  it('returns a clean part exactly as received and lists no change', () => {
    const part = printPart(cube);
    const result = repairPrint([part], settings, allOn, quiet);
    expect(result.parts[0]).toBe(part);
    expect(result.changed).toEqual([]);
    expect([result.removed, result.flipped, result.capped, result.skipped]).toEqual([0, 0, 0, 0]);
  });

  it.each([
    [5, { capped: 0, skipped: 1, exportable: false }],
    [15, { capped: 1, skipped: 0, exportable: true }],
  ])('caps the missing cube triangle (span 14.14 mm) only when the hole size is %s', (holeSize, expected) => {
    const result = repairPrint([printPart(cube.slice(1))], settings, { ...defaultRepairOptions, cap: true, holeSize }, quiet);
    expect({ capped: result.capped, skipped: result.skipped, exportable: result.report.exportable }).toEqual(expected);
  });

  it('orients one reversed face; reversing alone leaves an inconsistent shell', () => {
    const oneFlipped = [reversed(cube[0]!), ...cube.slice(1)];
    const oriented = repairPrint([printPart(oneFlipped)], settings, { ...defaultRepairOptions }, quiet);
    expect(oriented.flipped).toBe(1);
    expect(oriented.report.exportable).toBe(true);
    const reverseOnly = repairPrint([printPart(oneFlipped)], settings, { ...defaultRepairOptions, orient: false, reverse: true }, quiet);
    expect(reverseOnly.changed).toEqual([]);
  });

  it('reverses an inside-out cube only when asked', () => {
    const inside = [printPart(cube.map(reversed))];
    expect(repairPrint(inside, settings, { ...defaultRepairOptions, reverse: true }, quiet)).toMatchObject({ flipped: 12, changed: ['p1'] });
    expect(repairPrint(inside, settings, { ...defaultRepairOptions }, quiet).report.parts[0]?.negative).toBe(1);
  });

  it('removes duplicate faces and welds the corners', () => {
    const result = repairPrint([printPart([...cube, cube[2]!])], settings, { ...defaultRepairOptions }, quiet);
    expect(result.removed).toBe(1);
    expect(result.parts[0]?.positions).toHaveLength(12 * 9);
    expect(result.report.exportable).toBe(true);
  });

  it('refuses to change a locked part, but passes a locked clean one', () => {
    const parts = [printPart(cube, 'a', 'Clean', true), printPart([...cube, cube[2]!], 'b', 'Lamp', true)];
    expect(() => repairPrint(parts, settings, allOn, quiet)).toThrow('Unlock Lamp and its parent groups before repairing it.');
    expect(() => repairPrint(parts.slice(0, 1), settings, allOn, quiet)).not.toThrow();
  });

  it.each([
    ['only zero-area faces', [printPart([[[0, 0, 0], [1, 0, 0], [2, 0, 0]]], 'z', 'Flat')], defaultRepairOptions, 'Repair would remove every triangle from Flat. Original preserved.'],
    ['a zero hole size', [printPart(cube)], { ...defaultRepairOptions, cap: true, holeSize: 0 }, 'Maximum hole diameter must be 0.01–50 mm.'],
  ])('fails for %s', (_, parts, options, message) => {
    expect(() => repairPrint(parts, settings, options, quiet)).toThrow(message);
  });

  it('accepts any hole size while capping is off', () => {
    expect(() => repairPrint([printPart(cube)], settings, { ...defaultRepairOptions, holeSize: Number.NaN }, quiet)).not.toThrow();
  });
});

/** A flat fan of triangles around a polygon hole with `sides` corners on a 40 mm ring, plus a lift of one corner. */
function ringWithHole(sides: number, lift = 0): Float64Array {
  const triangles: Corner[][] = [];
  for (let i = 0; i < sides; i++) {
    const angle = (a: number) => (2 * Math.PI * a) / sides;
    const inner = (a: number): Corner => [10 * Math.cos(angle(a)), a % sides === 0 ? lift : 0, 10 * Math.sin(angle(a))];
    const outer = (a: number): Corner => [20 * Math.cos(angle(a)), 0, 20 * Math.sin(angle(a))];
    triangles.push([inner(i), outer(i), outer(i + 1)], [inner(i), outer(i + 1), inner(i + 1)]);
  }
  return soup(triangles);
}

describe('capHoles', () => {
  it.each([
    [64, 1, 1],
    [65, 0, 2],
  ])('caps a planar %i-corner hole (%i capped, %i skipped)', (sides, count, skipped) => {
    // The outer rim, 40 mm across, is over the hole size and always skipped.
    const caps = capHoles(weldTopology(ringWithHole(sides), 0.001), 25, 0.001);
    expect({ count: caps.count, skipped: caps.skipped }).toEqual({ count, skipped });
    expect(caps.faces).toHaveLength(count * (sides - 2));
  });

  it.each([
    [0.001, 0],
    [0.01, 1],
  ])('with tolerance %s allows a corner 0.05 mm off the plane: %i capped', (tolerance, count) => {
    const caps = capHoles(weldTopology(ringWithHole(8, 0.05), tolerance), 25, tolerance);
    expect(caps.count).toBe(count);
  });
});
