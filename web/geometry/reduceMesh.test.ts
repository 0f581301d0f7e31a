import { readFileSync } from 'node:fs';
import { Box3, BufferAttribute, BufferGeometry, SphereGeometry, Vector3 } from 'three';
import { MeshBVH } from 'three-mesh-bvh';
import { describe, expect, it } from 'vitest';
import { normalizeScene } from '../scene/schema';
import { buildScene } from './build';
import { disposeTree } from './disposeTree';
import { importFile } from './importFile';
import type { ImportedMesh, MaterialGroup, MeshPrimitive } from './importedMesh';
import { notReducibleMessage, reduceMesh, reductionRatioMessage, targetIndexCount } from './reduceMesh';
import { exportGlb } from './testGlb';
import { describeGlbIssues, validateGlb } from './testReaders';
import { assetIdOf, materialRecord } from './testScenes';
import { noisyTorus, wusonSoup, type Point } from './testSoups';
import { weldPositions, weldTolerance } from './weld';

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

/** A triangle soup of `n` × `n` quads over the unit square carried to `at(u, v)`, with facet normals as an STL has. */
function sheetSoup(n: number, at: (u: number, v: number) => Point): number[] {
  const soup: number[] = [];
  for (let i = 0; i < n; i++) {
    for (let j = 0; j < n; j++) {
      const [a, b, c, d] = [at(i / n, j / n), at((i + 1) / n, j / n), at((i + 1) / n, (j + 1) / n), at(i / n, (j + 1) / n)];
      soup.push(...a, ...b, ...c, ...a, ...c, ...d);
    }
  }
  return soup;
}

function soupMesh(soup: ArrayLike<number>): ImportedMesh {
  const positions = Float32Array.from(soup);
  const normals = new Float32Array(positions.length);
  const [p, q, r, e, f] = [new Vector3(), new Vector3(), new Vector3(), new Vector3(), new Vector3()];
  for (let t = 0; t < positions.length; t += 9) {
    p.fromArray(positions, t);
    q.fromArray(positions, t + 3);
    r.fromArray(positions, t + 6);
    const normal = e.subVectors(q, p).cross(f.subVectors(r, p)).normalize();
    for (let c = 0; c < 3; c++) normal.toArray(normals, t + 3 * c);
  }
  return { primitives: [{ positions, normals, groups: [], materials: [materialRecord()] }], triangles: positions.length / 9 };
}

/**
 * Three curved open sheets whose borders run along one curve without sharing a vertex, each a
 * millionth of the model's size from the next: the way separate pieces of a model meet.
 */
function threeSheets(): number[] {
  const gap = 1e-6 * 2.5;
  const ridge = (v: number) => 0.2 * Math.sin(3 * v);
  return [
    ...sheetSoup(16, (u, v) => [-u, ridge(v) - 0.4 * u * u, v]),
    ...sheetSoup(16, (u, v) => [gap + u, ridge(v) - 0.3 * u * u * (1 + v), v]),
    ...sheetSoup(16, (u, v) => [-gap + 0.2 * u * u, ridge(v) + u, v]),
  ];
}

/** A closed sphere as a soup, as the studio's own STL export writes one: its seam corners differ by rounding only. */
function sphereSoup(): ArrayLike<number> {
  return new SphereGeometry(1, 48, 32).toNonIndexed().getAttribute('position').array;
}

function cornersOf(mesh: ImportedMesh): Float32Array {
  const primitive = mesh.primitives[0] as MeshPrimitive;
  if (!primitive.indices) return primitive.positions;
  const corners = new Float32Array(primitive.indices.length * 3);
  primitive.indices.forEach((vertex, c) => corners.set(primitive.positions.subarray(3 * vertex, 3 * vertex + 3), 3 * c));
  return corners;
}

/** Open and non-manifold edges of a soup whose corners are joined where they agree to a billionth of its size. */
function edgeCounts(corners: Float32Array): { open: number; nonManifold: number } {
  const { remap, count } = weldPositions(corners, weldTolerance(corners, 1e-9));
  const uses = new Map<number, number>();
  for (let t = 0; t < remap.length; t += 3) {
    const face = [remap[t], remap[t + 1], remap[t + 2]] as number[];
    if (new Set(face).size < 3) continue;
    for (let e = 0; e < 3; e++) {
      const [a, b] = [face[e] as number, face[(e + 1) % 3] as number];
      const key = Math.min(a, b) * count + Math.max(a, b);
      uses.set(key, (uses.get(key) ?? 0) + 1);
    }
  }
  const counts = [...uses.values()];
  return { open: counts.filter((n) => n === 1).length, nonManifold: counts.filter((n) => n > 2).length };
}

/** How far the farthest source corner lies from the reduced surface, as a share of the source's diagonal. */
function surfaceDeviation(source: Float32Array, reduced: Float32Array): number {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(reduced, 3));
  const tree = new MeshBVH(geometry);
  const corner = new Vector3();
  let farthest = 0;
  for (let c = 0; c < source.length; c += 3) {
    farthest = Math.max(farthest, tree.closestPointToPoint(corner.fromArray(source, c))?.distance ?? Infinity);
  }
  return farthest / new Box3().setFromArray(source).getSize(corner).length();
}

describe('reduceMesh on a triangle soup', () => {
  /** Numbers as a file holds them, read in metres or in millimetres (a thousandth, rounded to 32 bits as import does). */
  const units = { m: 1, mm: 0.001 } as const;
  const moved = (soup: ArrayLike<number>, by: Point) => Array.from(soup, (value, i) => value + (by[i % 3] as number));

  it.each([
    ['Wuson.stl, pieces meeting without shared vertices', 'm', wusonSoup],
    ['three sheets a millionth of their size apart', 'm', threeSheets],
    ['three sheets a millionth of their size apart', 'mm', threeSheets],
    ['three sheets moved three times their width along +x', 'm', () => moved(threeSheets(), [6, 0, 0])],
    ['three sheets moved three times their width along −x', 'mm', () => moved(threeSheets(), [-6, 0, 0])],
    ['a closed sphere, which must weld into one solid', 'm', sphereSoup],
    ['a closed sphere, which must weld into one solid', 'mm', sphereSoup],
  ] as const)('keeps the open borders of %s in place, read in %s', async (_, unit, soup) => {
    const source = soupMesh(Array.from(soup(), (value) => value * units[unit]));
    const reduced = await reduceMesh(source, 0.5);
    const before = edgeCounts(cornersOf(source));
    const after = edgeCounts(cornersOf(reduced));
    expect(reduced.triangles).toBeLessThan(source.triangles * 0.6);
    expect(after.open).toBe(before.open);
    expect(after.nonManifold).toBeLessThanOrEqual(before.nonManifold);
    expect(surfaceDeviation(cornersOf(source), cornersOf(reduced))).toBeLessThanOrEqual(0.005);
  });

  it.each(Object.entries(units))('leaves Wuson.stl read in %s without a non-manifold edge', async (_, scale) => {
    const reduced = await reduceMesh(soupMesh(Array.from(wusonSoup(), (value) => value * scale)), 0.5);
    expect(edgeCounts(cornersOf(reduced)).nonManifold).toBe(0);
  });

  it.each([
    ['Wuson.stl', wusonSoup],
    ['three sheets a millionth of their size apart', threeSheets],
    ['a closed sphere', sphereSoup],
  ])('welds %s into the same mesh whether read in metres or in millimetres', async (_, soup) => {
    const [metres, millimetres] = await Promise.all(
      Object.values(units).map((scale) => reduceMesh(soupMesh(Array.from(soup(), (value) => value * scale)), 0.5)),
    );
    expect(millimetres?.triangles).toBe(metres?.triangles);
    expect(edgeCounts(cornersOf(millimetres as ImportedMesh))).toEqual(edgeCounts(cornersOf(metres as ImportedMesh)));
  });

  it('welds corners apart by float rounding into one solid wherever the model sits, in metres and millimetres alike', async () => {
    const placements: Point[] = [
      [0, 0, 0],
      [150, 0, 0],
      [-150, 0, 0],
      [0, 0, 150],
      [1000, 0, 0],
      [-600, 250, -400],
    ];
    const rows = await Promise.all(
      placements.flatMap((at) =>
        Object.entries(units).map(async ([unit, scale]) => {
          const reduced = await reduceMesh(soupMesh(Array.from(noisyTorus(at), (value) => value * scale)), 0.5).catch((error: Error) => error.message);
          const edges = typeof reduced === 'string' ? undefined : edgeCounts(cornersOf(reduced));
          return { at: at.join(' '), unit, triangles: typeof reduced === 'string' ? reduced : reduced.triangles, ...edges };
        }),
      ),
    );
    // 2,304 triangles kept at half, closed, the same wherever and in whatever unit.
    const closedHalf = { triangles: 1152, open: 0, nonManifold: 0 };
    expect(rows).toEqual(rows.map(({ at, unit }) => ({ at, unit, ...closedHalf })));
  });
});

/** OBJ lines of a closed sphere of 2 × 32 × 23 triangles (1,472), its vertices numbered from `first`. */
function sphereObjLines(first: number): string[] {
  const sphere = new SphereGeometry(1, 32, 24);
  const position = sphere.getAttribute('position');
  const index = sphere.index?.array ?? [];
  const lines = Array.from({ length: position.count }, (_, v) => `v ${position.getX(v)} ${position.getY(v)} ${position.getZ(v)}`);
  for (let t = 0; t < index.length; t += 3) lines.push(`f ${[0, 1, 2].map((k) => (index[t + k] as number) + first).join(' ')}`);
  return lines;
}

async function importedObj(lines: string[]): Promise<ImportedMesh> {
  const bytes = new TextEncoder().encode(`${lines.join('\n')}\n`);
  return importFile(bytes.buffer, { format: 'obj', unit: 'mm', up: 'y' });
}

/** The reduced mesh as reduction hands it on: built, written as a GLB, checked by the glTF validator and imported again. */
async function reimported(mesh: ImportedMesh): Promise<ImportedMesh> {
  const id = assetIdOf('a');
  const tree = buildScene(normalizeScene({ version: 3, nodes: [{ type: 'mesh', assetId: id }] }), new Map([[id, mesh]]));
  try {
    const glb = await exportGlb(tree);
    const { errors } = await validateGlb(glb);
    expect(errors, describeGlbIssues(errors)).toEqual([]);
    return await importFile(glb.buffer, { format: 'glb', unit: 'm', up: 'y' });
  } finally {
    disposeTree(tree);
  }
}

describe('reduceMesh with a part the simplifier would empty', () => {
  // Faces over four points, numbered from 1 in the part's own `v` lines: a, b and c on one line, d off it.
  const points = ['v 2 0 0', 'v 3 0 0', 'v 4 0 0', 'v 2 1 0'];
  const parts = [
    ['a curve as two zero-area triangles, there and back', ['f 1 2 3', 'f 3 2 1']],
    ['a segment as two triangles with a repeated corner', ['f 1 2 2', 'f 2 1 1']],
    ['a triangle shrunk to a point', ['f 1 1 1']],
    ['a two-sided triangle', ['f 1 2 4', 'f 1 4 2']],
    ['a single triangle', ['f 1 2 4']],
  ] as const;
  const numbered = (faces: readonly string[], first: number) => faces.map((face) => face.replace(/\d+/g, (n) => String(Number(n) + first)));
  const sphereVertices = sphereObjLines(1).filter((line) => line.startsWith('v ')).length;

  it.each(parts)('keeps %s as it was, in an object of its own, and reduces the rest', async (_, faces) => {
    const source = await importedObj(['o sphere', ...sphereObjLines(1), 'o curve', ...points, ...numbered(faces, sphereVertices)]);
    const reduced = await reduceMesh(source, 0.5);
    const [sphere, part] = reduced.primitives as [MeshPrimitive, MeshPrimitive];
    expect((sphere.indices?.length ?? 0) / 3).toBeLessThan((source.primitives[0] as MeshPrimitive).positions.length / 9);
    expect(part).toEqual(source.primitives[1]);
    expect((await reimported(reduced)).triangles).toBe(reduced.triangles);
  });

  it.each(parts)('keeps %s as it was, in a material range of its own, and reduces the rest', async (_, faces) => {
    const sphere = sphereObjLines(1);
    const vertices = sphere.filter((line) => line.startsWith('v '));
    const sphereFaces = sphere.filter((line) => line.startsWith('f '));
    const source = await importedObj([...vertices, ...points, 'usemtl one', ...sphereFaces, 'usemtl two', ...numbered(faces, vertices.length)]);
    const reduced = await reduceMesh(source, 0.5);
    const [first, second] = reduced.primitives[0]?.groups as [MaterialGroup, MaterialGroup];
    expect(first.count).toBeLessThan(sphereFaces.length * 3);
    expect(second).toEqual({ start: first.count, count: faces.length * 3, materialIndex: 1 });
    expect((await reimported(reduced)).triangles).toBe(reduced.triangles);
  });

  it.each(parts)('answers that a mesh of only %s cannot be reduced', async (_, faces) => {
    await expect(reduceMesh(await importedObj([...points, ...faces]), 0.5)).rejects.toThrow(notReducibleMessage);
  });
});
