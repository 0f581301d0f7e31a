import { readFileSync } from 'node:fs';
import { MeshoptSimplifier } from 'meshoptimizer';
import { beforeAll, describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import { weldPositions, weldTolerance } from './weld';
import { vertexNormals } from './vertexNormals';
import { weldSoupPositions, weldSoupWithNormals } from './weldSoup';

async function wusonSoup(): Promise<Float32Array> {
  const file = readFileSync('/usr/share/assimp/models/STL/Wuson.stl');
  const mesh = await importFile(file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength) as ArrayBuffer, { format: 'stl', unit: 'mm', up: 'z' });
  return mesh.primitives[0]?.positions as Float32Array;
}

/** The typed-array weld over every corner, at the tolerance measured over every corner. */
function weldOverCorners(positions: Float32Array, fraction: number) {
  const welded = weldPositions(positions, weldTolerance(positions, fraction));
  return { remap: welded.remap, positions: Float32Array.from(welded.positions), count: welded.count };
}

const aroundZero = new Float32Array([0.04, -0, 0, -0.04, 0, -0, 0.05, 0.15, -0.05, 0.06, 0.149, -0.051, 0.04, -0, 0, -0.04, 0, 0]);

describe('weldSoupPositions', () => {
  beforeAll(() => MeshoptSimplifier.ready);

  it.each([1e-6, 1e-4, 1e-2])('welds a real soup exactly as the typed-array weld does, at %f of its size', async (fraction) => {
    const soup = await wusonSoup();
    expect(weldSoupPositions(soup, fraction)).toEqual(weldOverCorners(soup, fraction));
  });

  it.each([
    // Cells of about 0.1: the share is 0.1 over the diagonal.
    ['cells on both sides of zero and on halves', aroundZero, 0.1 / weldTolerance(aroundZero, 1)],
    ['cells past 2²⁴, where it falls back', new Float32Array([0, 0, 0, 1e-9, 0, 0, 1, 0, 0, 1e-9, 0, 0, 1, 0, 0]), 1e-9],
    ['a repeated corner and a point without extent', new Float32Array([2, 2, 2, 2, 2, 2, 2, 2, 2]), 1e-5],
    ['no corners', new Float32Array(0), 1e-5],
  ])('agrees with the typed-array weld for %s', (_, positions, fraction) => {
    expect(weldSoupPositions(positions, fraction)).toEqual(weldOverCorners(positions, fraction));
  });

  it.each([
    ['a real soup', async () => wusonSoup(), 1e-5],
    ['cells on both sides of zero and on halves', async () => aroundZero, 0.1 / weldTolerance(aroundZero, 1)],
    ['two triangles that weld into one point', async () => new Float32Array(18).fill(2), 1e-5],
  ])('gives %s the smooth normals of its welded mesh along with the same weld', async (_, soup, fraction) => {
    const positions = await soup();
    const { normals, ...welded } = weldSoupWithNormals(positions, fraction);
    const plain = weldSoupPositions(positions, fraction);
    expect(welded).toEqual(plain);
    expect(normals).toEqual(vertexNormals(plain.positions, plain.remap));
  });

  it.each([0, -1, Number.NaN])('refuses a share of %f as the typed-array weld does', (fraction) => {
    expect(() => weldSoupPositions(new Float32Array([0, 0, 0, 1, 1, 1, 2, 0, 0]), fraction)).toThrow(RangeError);
  });
});
