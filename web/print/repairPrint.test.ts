import { describe, expect, it } from 'vitest';
import { analyzePrint } from './analyzePrint';
import { defaultPrintSettings, defaultRepairOptions, type PrintSettings, type RepairOptions } from './printInput';
import { capHoles, repairPrint } from './repairPrint';
import { cubeTriangles, printPart, reportCounts, reversed, soup, type Triangle } from './testMeshes';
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

/** A fan of triangles from a centre raised by `lift` to a flat regular polygon of `sides` corners, 10 mm across. */
function fan(sides: number, lift = 0): Triangle[] {
  const corner = (i: number): Corner => [5 * Math.cos((2 * Math.PI * i) / sides), 0, 5 * Math.sin((2 * Math.PI * i) / sides)];
  return Array.from({ length: sides }, (_, i): Triangle => [[0, lift, 0], corner(i + 1), corner(i)]);
}

/** The wall of a 16-sided tube 8 mm across and 10 mm high, faces outward, both ends open. */
function tube(): Triangle[] {
  const at = (i: number, y: number): Corner => [4 * Math.cos((2 * Math.PI * i) / 16), y, -4 * Math.sin((2 * Math.PI * i) / 16)];
  return Array.from({ length: 16 }, (_, i): Triangle[] => [
    [at(i, 0), at(i + 1, 0), at(i + 1, 10)],
    [at(i, 0), at(i + 1, 10), at(i, 10)],
  ]).flat();
}

const openBox = cube.slice(2);
const lone: Triangle = [[0, 0, 0], [10, 0, 0], [0, 10, 0]];
const apart = (triangles: Triangle[]) => triangles.map((t) => t.map(([x, y, z]) => [x + 30, y, z]) as Triangle);

describe('capping never makes the report worse', () => {
  it.each<[string, Triangle[], Partial<RepairOptions>, { capped: number; skipped: number; exportable: boolean }]>([
    // Each of these caps would repeat a face or close a shell of no thickness or inside out.
    ['a lone triangle', [lone], {}, { capped: 0, skipped: 1, exportable: false }],
    ['an open square of two triangles', [lone, [[10, 0, 0], [10, 10, 0], [0, 10, 0]]], {}, { capped: 0, skipped: 1, exportable: false }],
    ['a flat hexagon of six triangles', fan(6), {}, { capped: 0, skipped: 1, exportable: false }],
    ['a sheet whose centre lies 0.005 mm off its rim', fan(6, 0.005), {}, { capped: 0, skipped: 1, exportable: false }],
    ['an inside-out open box, not reversed', openBox.map(reversed), {}, { capped: 0, skipped: 1, exportable: false }],
    // These close solids.
    ['a box missing one side', openBox, {}, { capped: 1, skipped: 0, exportable: true }],
    ['a tube missing both ends', tube(), {}, { capped: 2, skipped: 0, exportable: true }],
    ['a pyramid missing its base', fan(4, 5), {}, { capped: 1, skipped: 0, exportable: true }],
    ['an inside-out open box, reversed afterwards', openBox.map(reversed), { reverse: true }, { capped: 1, skipped: 0, exportable: true }],
    ['a lone triangle beside an open box', [lone, ...apart(openBox)], {}, { capped: 1, skipped: 1, exportable: false }],
  ])('%s', (_, triangles, options, expected) => {
    const parts = [printPart(triangles)];
    const before = reportCounts(analyzePrint(parts, settings, quiet));
    const result = repairPrint(parts, settings, { ...defaultRepairOptions, cap: true, holeSize: 15, ...options }, quiet);
    expect({ capped: result.capped, skipped: result.skipped, exportable: result.report.exportable }).toEqual(expected);
    for (const [kind, count] of Object.entries(reportCounts(result.report))) expect(count, kind).toBeLessThanOrEqual(before[kind] as number);
  });
});
