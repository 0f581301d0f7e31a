import { describe, expect, it } from 'vitest';
import { analyzePrint } from './analyzePrint';
import { defaultPrintSettings, type PrintSettings } from './printInput';
import { cubeTriangles, printPart, reversed } from './testMeshes';

const settings: PrintSettings = { ...defaultPrintSettings };
const cube = cubeTriangles();
const quiet = () => undefined;

describe('analyzePrint', () => {
  it('passes a closed cube and measures its walls at about 10 mm', () => {
    const progress: string[] = [];
    const report = analyzePrint([printPart(cube, 'c', 'Cube')], settings, (text) => progress.push(text));
    const [part] = report.parts;
    expect(report.exportable).toBe(true);
    expect(report.triangles).toBe(12);
    expect(report.size).toEqual([10, 10, 10]);
    expect(part).toMatchObject({ shells: 1, open: 0, negative: 0, samples: 12, thin: 0, missed: 0 });
    expect(part?.minWall).toBeCloseTo(10, 4);
    expect(progress).toEqual(['Checking topology: Cube', 'Sampling wall thickness: Cube']);
  });

  it.each([
    ['open box', cube.slice(1), { open: 3, negative: 0, zeroVolume: 0 }],
    ['inside-out cube', cube.map(reversed), { negative: 1 }],
    ['one face flipped', [reversed(cube[0]!), ...cube.slice(1)], { winding: 3 }],
    ['repeated face', [...cube, cube[4]!], { duplicates: 1, nonManifold: 3 }],
  ])('blocks export for a %s and casts no rays', (_, triangles, counts) => {
    const report = analyzePrint([printPart(triangles)], settings, quiet);
    expect(report.exportable).toBe(false);
    expect(report.parts[0]).toMatchObject({ ...counts, samples: 0, minWall: null });
  });

  it('counts thin samples against the minimum wall and caps the overlay points', () => {
    // A 2 × 0.5 × 2 mm slab: the rays through its faces measure 0.5 or 2 mm.
    const plate = cubeTriangles(1).map((t) => t.map(([x, y, z]) => [x * 2, y * 0.5, z * 2] as [number, number, number]));
    const report = analyzePrint([printPart(plate)], { ...settings, wall: 0.8 }, quiet);
    const part = report.parts[0]!;
    expect(part.samples).toBe(12);
    expect(part.minWall).toBeCloseTo(0.5, 4);
    expect(part.thin).toBe(4);
    expect(part.points).toHaveLength(part.thin * 3);
  });

  it('shares 4,096 rays in proportion to triangle counts', () => {
    const many = Array.from({ length: 400 }, (_, i) => cubeTriangles(1, [i * 3, 0, 0])).flat();
    const report = analyzePrint([printPart(many, 'big'), printPart(cube, 'small')], settings, quiet);
    const [big, small] = report.parts;
    expect(big!.samples).toBe(4085);
    expect(small!.samples).toBe(11);
    expect(report.parts[0]!.shells).toBe(400);
  });

  it.each([
    [true, [220.0000005, 10, 10], [0, 0, 0], true],
    [true, [221, 10, 10], [0, 0, 0], false],
    [false, [10, 10, 10], [5, 5, -5], true],
    [false, [10, 10, 10], [5, 4.999, -5], false],
    [false, [10, 10, 10], [5, 5, 0], false],
  ] as const)('fit test with center=%s for a box of %j at %j is %s', (center, [w, h, d], [x, y, z], fits) => {
    const box = cubeTriangles(1).map((t) => t.map(([a, b, c]) => [x + a * w, y + b * h, z + c * d] as [number, number, number]));
    expect(analyzePrint([printPart(box)], { ...settings, center }, quiet).fits).toBe(fits);
  });

  it('validates parts before settings', () => {
    expect(() => analyzePrint([], { ...settings, width: 0 }, quiet)).toThrow('1–150,000 visible triangles');
    expect(() => analyzePrint([printPart(cube)], { ...settings, width: 0 }, quiet)).toThrow('Bed dimensions');
  });
});
