import { describe, expect, it } from 'vitest';
import { defaultPrintSettings, validatePrintParts, validatePrintSettings, type PrintSettings } from './printInput';
import { cubeTriangles, printPart } from './testMeshes';

describe('validatePrintParts', () => {
  const cube = printPart(cubeTriangles());
  it.each([
    ['no parts', [], '1–150,000 visible triangles'],
    ['150,001 triangles', [{ ...cube, positions: new Float64Array(150_001 * 9) }], '1–150,000 visible triangles'],
    ['a repeated id', [cube, { ...cube }], 'Duplicate print part IDs.'],
    ['a ragged soup', [cube, { ...cube, id: 'b', positions: new Float64Array(10) }], 'Invalid print geometry.'],
    ['an empty part', [cube, { ...cube, id: 'b', positions: new Float64Array(0) }], 'Invalid print geometry.'],
    ['a NaN', [{ ...cube, positions: new Float64Array(9).fill(Number.NaN) }], 'Invalid print geometry.'],
    ['a far coordinate', [{ ...cube, positions: new Float64Array(9).fill(10_000_001) }], 'Invalid print geometry.'],
  ])('refuses %s', (_, parts, message) => {
    expect(() => validatePrintParts(parts)).toThrow(message);
  });

  it('accepts exactly 150,000 triangles at the coordinate limit', () => {
    expect(() => validatePrintParts([{ ...cube, positions: new Float64Array(150_000 * 9).fill(-10_000_000) }])).not.toThrow();
  });
});

describe('validatePrintSettings', () => {
  const ok: PrintSettings = { ...defaultPrintSettings };
  it.each([
    [{ tolerance: 0.1 }, null],
    [{ tolerance: 0.10001 }, 'Weld tolerance must be 0.00001–0.1 mm.'],
    [{ width: 0.5, tolerance: 5, wall: 0 }, 'Bed dimensions must be 1–10,000 mm.'],
    [{ height: Number.NaN }, 'Bed dimensions must be 1–10,000 mm.'],
    [{ depth: 10_000, wall: 100, nozzle: 5 }, null],
    [{ nozzle: 0.04 }, 'Enter a wall threshold of 0.01–100 mm and nozzle diameter of 0.05–5 mm.'],
    [{ wall: Number.POSITIVE_INFINITY }, 'Enter a wall threshold of 0.01–100 mm and nozzle diameter of 0.05–5 mm.'],
  ])('%j → %s', (change, message) => {
    const check = () => validatePrintSettings({ ...ok, ...change });
    if (message === null) expect(check).not.toThrow();
    else expect(check).toThrow(message);
  });
});
