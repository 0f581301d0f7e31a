import { readFileSync } from 'node:fs';
import { MeshoptSimplifier } from 'meshoptimizer';
import { beforeAll, describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import { weldPositions, weldTolerance } from './weld';
import { weldSoupPositions } from './weldSoup';

async function wusonSoup(): Promise<Float32Array> {
  const file = readFileSync('/usr/share/assimp/models/STL/Wuson.stl');
  const mesh = await importFile(file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength) as ArrayBuffer, { format: 'stl', unit: 'mm', up: 'z' });
  return mesh.primitives[0]?.positions as Float32Array;
}

describe('weldSoupPositions', () => {
  beforeAll(() => MeshoptSimplifier.ready);

  it.each([1e-6, 1e-4, 1e-2])('welds a real soup exactly as the typed-array weld does, at %f of its size', async (fraction) => {
    const soup = await wusonSoup();
    const tolerance = weldTolerance(soup, fraction);
    expect(weldSoupPositions(soup, tolerance)).toEqual(weldPositions(soup, tolerance));
  });

  it.each([
    ['cells on both sides of zero and on halves', new Float32Array([0.04, -0, 0, -0.04, 0, -0, 0.05, 0.15, -0.05, 0.06, 0.149, -0.051]), 0.1],
    ['cells past 2²⁴, where it falls back', new Float32Array([1e6, 0, 0, 1e6 + 0.05, 0, 0, 1e6 + 0.2, 0, 0]), 0.01],
  ])('agrees with the typed-array weld for %s', (_, positions, tolerance) => {
    expect(weldSoupPositions(positions, tolerance)).toEqual(weldPositions(positions, tolerance));
  });
});
