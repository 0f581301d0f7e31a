import { readFileSync } from 'node:fs';
import { SphereGeometry, type BufferGeometry } from 'three';
import { describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import type { ImportedMesh, MaterialGroup, MeshPrimitive } from './importedMesh';
import { notReducibleMessage, reduceMesh, reductionRatioMessage, targetIndexCount } from './reduceMesh';
import { materialRecord } from './testScenes';

/** A closed UV sphere of 2 × 64 × 63 triangles, indexed, with texture coordinates. */
function spherePrimitive(groups: MaterialGroup[] = [], materialCount = 1): MeshPrimitive {
  return primitiveOf(new SphereGeometry(1, 64, 64), groups, materialCount);
}

function primitiveOf(geometry: BufferGeometry, groups: MaterialGroup[], materialCount: number): MeshPrimitive {
  const primitive: MeshPrimitive = {
    positions: Float32Array.from(geometry.getAttribute('position').array),
    normals: Float32Array.from(geometry.getAttribute('normal').array),
    uv: Float32Array.from(geometry.getAttribute('uv').array),
    groups,
    materials: Array.from({ length: materialCount }, (_, i) => materialRecord({ color: i ? '#ff0000' : '#00ff00' })),
  };
  if (geometry.index) primitive.indices = Uint32Array.from(geometry.index.array);
  return primitive;
}

const meshOf = (...primitives: MeshPrimitive[]): ImportedMesh => ({
  primitives,
  triangles: primitives.reduce((sum, p) => sum + (p.indices?.length ?? p.positions.length / 3) / 3, 0),
});

/** One row of quads in a plane: every vertex lies on the open border. */
function quadStrip(quads: number): MeshPrimitive {
  const positions: number[] = [];
  const indices: number[] = [];
  for (let x = 0; x <= quads; x += 1) positions.push(x, 0, 0, x, 1, 0);
  for (let q = 0; q < quads; q += 1) indices.push(2 * q, 2 * q + 2, 2 * q + 3, 2 * q, 2 * q + 3, 2 * q + 1);
  return {
    positions: new Float32Array(positions),
    normals: new Float32Array(positions.length).map((_, i) => (i % 3 === 2 ? 1 : 0)),
    indices: new Uint32Array(indices),
    groups: [],
    materials: [materialRecord()],
  };
}

describe('reduceMesh', () => {
  it.each([
    [300_000, 0.25, 75_000],
    [3, 0.25, 3],
    [30, 0.5, 15],
    [36, 0.75, 27],
  ])('asks the simplifier for whole triangles: %i indices at %f → %i', (length, ratio, target) => {
    expect(targetIndexCount(length, ratio)).toBe(target);
  });

  it('keeps about the chosen share of a closed mesh and compacts its arrays', async () => {
    const source = meshOf(spherePrimitive());
    const reduced = await reduceMesh(source, 0.25);
    const primitive = reduced.primitives[0] as MeshPrimitive;
    expect(reduced.triangles).toBeLessThan(source.triangles * 0.3);
    expect(reduced.triangles).toBe((primitive.indices?.length ?? 0) / 3);
    const vertices = primitive.positions.length / 3;
    expect(primitive.normals).toHaveLength(vertices * 3);
    expect(primitive.uv).toHaveLength(vertices * 2);
    // Compaction leaves no vertex unused and numbers them in order of first use.
    expect(new Set(primitive.indices).size).toBe(vertices);
    expect(primitive.indices?.[0]).toBe(0);
    expect(primitive.groups).toEqual([{ start: 0, count: reduced.triangles * 3, materialIndex: 0 }]);
    expect(primitive.materials).toBe(source.primitives[0]?.materials);
  });

  it('reduces each material range on its own and keeps both', async () => {
    const sphere = spherePrimitive();
    const half = Math.floor((sphere.indices?.length ?? 0) / 6) * 3;
    const total = sphere.indices?.length ?? 0;
    sphere.groups = [
      { start: 0, count: half, materialIndex: 1 },
      { start: half, count: total - half, materialIndex: 0 },
    ];
    sphere.materials = [materialRecord(), materialRecord({ color: '#ff0000' })];
    const reduced = await reduceMesh(meshOf(sphere), 0.5);
    const [first, second] = reduced.primitives[0]?.groups as [MaterialGroup, MaterialGroup];
    expect(first).toMatchObject({ start: 0, materialIndex: 1 });
    expect(second).toMatchObject({ start: first.count, materialIndex: 0 });
    expect(first.count + second.count).toBe(reduced.triangles * 3);
    expect(first.count).toBeLessThan(half);
    expect(second.count).toBeLessThan(total - half);
  });

  it('refuses a mesh that is all open border', async () => {
    await expect(reduceMesh(meshOf(quadStrip(40)), 0.5)).rejects.toThrow(notReducibleMessage);
  });

  it.each([1, 0.05, Number.NaN, Number.POSITIVE_INFINITY])('refuses the ratio %f', async (ratio) => {
    await expect(reduceMesh(meshOf(spherePrimitive()), ratio)).rejects.toThrow(reductionRatioMessage);
  });

  it('checks the source mesh first', async () => {
    const broken = spherePrimitive();
    broken.indices = new Uint32Array([0, 1, 999_999]);
    await expect(reduceMesh(meshOf(broken), 1)).rejects.toThrow('Imported geometry has invalid face indices.');
  });

  it('welds a faceted triangle soup so its faces can merge, and answers an indexed mesh', async () => {
    // Every triangle carries its own face normal, as an STL facet does.
    const soup = new SphereGeometry(1, 48, 48).toNonIndexed();
    soup.computeVertexNormals();
    const source = meshOf(primitiveOf(soup, [], 1));
    const reduced = await reduceMesh(source, 0.5);
    expect(reduced.primitives[0]?.indices).toBeInstanceOf(Uint32Array);
    expect(reduced.triangles).toBeLessThan(source.triangles * 0.6);
  });

  it('welds a soup within its own size, so the unit it was imported in does not change the result', async () => {
    const file = readFileSync('/usr/share/assimp/models/STL/Wuson.stl');
    const bytes = file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength) as ArrayBuffer;
    const [metres, millimetres] = await Promise.all(
      (['m', 'mm'] as const).map(async (unit) => reduceMesh(await importFile(bytes, { format: 'stl', unit, up: 'z' }), 0.5)),
    );
    expect(millimetres?.triangles).toBe(metres?.triangles);
    // 3,732 triangles kept at half: nothing collapsed beyond the simplifier's own choice.
    expect(metres?.triangles).toBeGreaterThan(3732 * 0.45);
  });

  it('reduces a binary STL scan as imported', async () => {
    const file = readFileSync('/usr/share/assimp/models/STL/Spider_binary.stl');
    const bytes = file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength) as ArrayBuffer;
    const source = await importFile(bytes, { format: 'stl', unit: 'mm', up: 'z' });
    const reduced = await reduceMesh(source, 0.5);
    expect(reduced.triangles).toBeLessThan(source.triangles);
  });
});
