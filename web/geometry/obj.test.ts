import { readFileSync } from 'node:fs';
import { Euler, Matrix4, Vector3 } from 'three';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { describe, expect, it } from 'vitest';
import { convertLoadedTree } from './importConversion';
import { importFile } from './importFile';
import type { ImportSettings, MeshPrimitive } from './importedMesh';
import { checkObj } from './obj';
import { parseObj } from './parseObj';
import { settleObjFaces } from './settleObjFaces';
import { soupArea } from './testModels';
import { readerTimeoutMs, readWithAssimp } from './testReaders';

/** Models of Debian's assimp-testmodels package, read where it installs them. */
const assimpObj = (name: string) => readFileSync(`/usr/share/assimp/models/OBJ/${name}`);

const metres: ImportSettings = { format: 'obj', unit: 'm', up: 'y' };
const importObj = async (file: Uint8Array | string, settings = metres) => {
  const bytes = typeof file === 'string' ? new TextEncoder().encode(file) : file;
  return importFile(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer, settings);
};

const white = { color: '#ffffff', metalness: 0.1, roughness: 0.6, opacity: 1, side: 0, emissive: '#000000', alphaTest: 0, normalScale: [1, 1] };
const lines = (prefix: string, count: number) => `${prefix}\n`.repeat(count);
const corners = (count: number) => Array.from({ length: count }, (_, i) => i + 1).join(' ');

describe('checkObj', () => {
  it.each<[string, string, string]>([
    ['450,001 vertices', lines('v 0 0 0', 450_001), 'OBJ exceeds the vertex limit.'],
    ['450,001 normals', lines('vn 0 0 1', 450_001), 'OBJ exceeds the attribute limit.'],
    ['450,001 texture coordinates', lines('vt 0 0', 450_001), 'OBJ exceeds the attribute limit.'],
    ['513 objects and groups', `${lines('o a', 257)}${lines('g b', 256)}f 1 2 3\n`, 'OBJ has too many groups.'],
    ['a face of 257 corners', `f ${corners(257)}\n`, 'Triangulate large OBJ polygons before importing.'],
    ['a face of 2 corners', 'f 1 2\n', 'OBJ has invalid faces or too many triangles.'],
    ['150,001 triangles', lines('f 1 2 3', 150_001), 'OBJ has invalid faces or too many triangles.'],
    ['only vertices', lines('v 0 0 0', 3), 'OBJ contains no faces.'],
    ['only lines and points', 'v 0 0 0\nv 1 0 0\nl 1 2\np 1\n', 'OBJ contains no faces.'],
  ])('refuses %s', (_, text, message) => {
    expect(() => checkObj(text)).toThrow(message);
  });

  it('accepts the limits themselves; a quad counts two triangles', () => {
    expect(() => checkObj(`${lines('v 0 0 0', 450_000)}${lines('vn 0 0 1', 450_000)}f ${corners(256)}\n`)).not.toThrow();
    expect(() => checkObj(`${lines('f 1 2 3 4', 75_000)}`)).not.toThrow();
    expect(() => checkObj(`${lines('f 1 2 3 4', 75_000)}f 1 2 3\n`)).toThrow('OBJ has invalid faces or too many triangles.');
  });

  // The reader takes any line beginning with "f", "o" or "g" as a face or an object, and joins
  // "\"-continued lines: a face written that way must not escape the limits.
  it.each<[string, string, string]>([
    ['"f" without a space', `f${corners(257)}\n`, 'Triangulate large OBJ polygons before importing.'],
    ['a face continued over lines', `f ${corners(200)} \\\r\n${corners(57)}\r\n`, 'Triangulate large OBJ polygons before importing.'],
    ['bare "g" lines', `${lines('g', 513)}f 1 2 3\n`, 'OBJ has too many groups.'],
    ['a bare "v" line', `${lines('v', 450_001)}`, 'OBJ exceeds the vertex limit.'],
  ])('counts %s as the reader reads it', (_, text, message) => {
    expect(() => checkObj(text)).toThrow(message);
  });
});

describe('OBJ import', () => {
  it('triangulates quads of a real file into fans', async () => {
    const mesh = await importObj(assimpObj('box.obj'));
    expect(mesh.triangles).toBe(12);
    expect(mesh.primitives).toHaveLength(1);
  });

  it('gives one white material per material section of a real file, material libraries unread', async () => {
    const primitive = (await importObj(assimpObj('cube_usemtl.obj'))).primitives[0] as MeshPrimitive;
    expect(primitive.materials).toHaveLength(12);
    expect(new Set(primitive.materials.map((m) => JSON.stringify(m)))).toEqual(new Set([JSON.stringify(white)]));
    expect(primitive.groups.map((g) => g.materialIndex)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  });

  it('imports two objects as two primitives, the second with two materials and two draw groups', async () => {
    const text = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\no first\nf 1 2 3\no second\nusemtl red\nf 1 2 4\nusemtl blue\nf 1 3 4\nf 2 3 4\n';
    const mesh = await importObj(text);
    expect(mesh.primitives.map((p) => p.materials.length)).toEqual([1, 2]);
    expect(mesh.primitives[1]?.groups).toEqual([
      { start: 0, count: 3, materialIndex: 0 },
      { start: 3, count: 6, materialIndex: 1 },
    ]);
    expect(mesh.primitives[1]?.materials).toEqual([white, white]);
  });

  it('reads vertex colours of a real file as linear values of the sRGB numbers', async () => {
    const primitive = (await importObj(assimpObj('cube_with_vertexcolors.obj'))).primitives[0] as MeshPrimitive;
    expect(primitive.colorSize).toBe(3);
    // The first face's first corner is vertex 1: sRGB 0.48627 0.43137 0.47059.
    expect(Array.from(primitive.colors?.slice(0, 3) ?? [])).toEqual([
      expect.closeTo(0.2016, 3),
      expect.closeTo(0.1559, 3),
      expect.closeTo(0.1878, 3),
    ]);
  });

  it('keeps texture coordinates and the stored normals of a real textured model', async () => {
    const mesh = await importObj(assimpObj('spider.obj'));
    expect(mesh.triangles).toBe(1368);
    expect(mesh.primitives).toHaveLength(19);
    expect(mesh.primitives.every((p) => p.uv !== undefined && p.materials.length === 1)).toBe(true);
  });

  it.each([
    ['testmixed.obj', 'Only triangle meshes are supported; remove lines and points first.'],
    ['testline.obj', 'OBJ contains no faces.'],
    ['testpoints.obj', 'OBJ contains no faces.'],
    ['box_longline.obj', 'Triangulate large OBJ polygons before importing.'],
    ['box_UTF16BE.obj', 'OBJ contains no faces.'],
  ])('refuses the real file %s', async (name, message) => {
    await expect(importObj(assimpObj(name))).rejects.toThrow(message);
  });

  it('computes one face normal per triangle when the file has none', async () => {
    const primitive = (await importObj('v 0 0 0\nv 0 0 1\nv 0 1 0\nf 1 2 3\n')).primitives[0] as MeshPrimitive;
    expect(Array.from(primitive.normals)).toEqual([-1, 0, 0, -1, 0, 0, -1, 0, 0]);
  });

  it('fails in the conversion for more than 128 objects', async () => {
    const text = `v 0 0 0\nv 1 0 0\nv 0 1 0\n${Array.from({ length: 129 }, (_, i) => `o part${i}\nf 1 2 3\n`).join('')}`;
    await expect(importObj(text)).rejects.toThrow('Import supports at most 128 meshes.');
  });
});

/** Both OBJ readers: the fast one, and three.js's reader after the faces are made plain. */
function bothReaders(text: string): [string, MeshPrimitive[]][] {
  return [
    ['fast reader', parseObj(text, metres) ?? []],
    ["three.js's reader", convertLoadedTree(new OBJLoader().parse(settleObjFaces(text)), metres)],
  ];
}

/** One polygon face over the given corners, in their order. */
function polygonObj(points: readonly Vector3[]): string {
  const vertices = points.map((p) => `v ${p.x} ${p.y} ${p.z}\n`).join('');
  return `${vertices}f ${points.map((_, k) => k + 1).join(' ')}\n`;
}

/** The right-hand normal of each triangle of a soup, twice the triangle's area long. */
function triangleNormals(positions: Float32Array): Vector3[] {
  const normals: Vector3[] = [];
  for (let t = 0; t < positions.length; t += 9) {
    const [a, b, c] = [0, 3, 6].map((k) => new Vector3().fromArray(positions, t + k)) as [Vector3, Vector3, Vector3];
    normals.push(b.sub(a).cross(c.sub(a)));
  }
  return normals;
}

const xy = (x: number, y: number) => new Vector3(x, y, 0);
/** The L below as OBJ vertices. */
const lShape = 'v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n';
/** An L of area 3; its inner corner is the fourth, so a fan from the third or fifth reaches outside it. */
const lCorners = [xy(0, 0), xy(2, 0), xy(2, 1), xy(1, 1), xy(1, 2), xy(0, 2)];
/** The L turned into an oblique plane far from the origin, its fifth corner 1 cm off that plane. */
const turned = new Matrix4().makeRotationFromEuler(new Euler(0.4, -1.1, 2.3)).setPosition(1200, -300, 75);
const obliqueL = lCorners.map((p, k) => p.clone().setZ(k === 4 ? 0.01 : 0).applyMatrix4(turned));
const obliqueNormal = new Vector3(0, 0, 1).transformDirection(turned);

describe('OBJ polygons', () => {
  it.each<[string, Vector3[]]>([
    ['a convex quad', [xy(0, 0), xy(3, 0), xy(3, 2), xy(0, 2)]],
    ['a convex pentagon with a corner on an edge', [xy(0, 0), xy(2, 0), xy(4, 0), xy(5, 3), xy(-1, 2)]],
    ['an L fanned from its inner corner', [...lCorners.slice(3), ...lCorners.slice(0, 3)]],
  ])('keeps the fan of %s, triangle for triangle, in both readers', (_, points) => {
    const fan = points.slice(1, -1).flatMap((p, k) => [points[0], p, points[k + 2]].flatMap((q) => q!.toArray()));
    for (const [reader, primitives] of bothReaders(polygonObj(points))) {
      expect(Array.from(primitives[0]!.positions), reader).toEqual(fan);
    }
  });

  const lCases: [string, Vector3[], number, Vector3][] = [0, 1, 2, 3, 4, 5].flatMap((start) => [
    [`an L from corner ${start + 1}, counter-clockwise`, [...lCorners.slice(start), ...lCorners.slice(0, start)], 3, new Vector3(0, 0, 1)],
    [`an L from corner ${start + 1}, clockwise`, [...lCorners.slice(start), ...lCorners.slice(0, start)].reverse(), 3, new Vector3(0, 0, -1)],
  ]);
  it.each<[string, Vector3[], number, Vector3]>([
    ...lCases,
    ...[0, 2, 4].map((start): [string, Vector3[], number, Vector3] => [`an oblique, slightly bent L from corner ${start + 1}`, [...obliqueL.slice(start), ...obliqueL.slice(0, start)], 3, obliqueNormal]),
    ['an L with a corner repeated and one on an edge', [xy(2, 1), xy(1, 1), xy(1, 1), xy(1, 2), xy(0, 2), xy(0, 1), xy(0, 0), xy(2, 0)], 3, new Vector3(0, 0, 1)],
    ['a U of eight corners, clockwise', [xy(1, 2), xy(1, 1), xy(2, 1), xy(2, 2), xy(3, 2), xy(3, 0), xy(0, 0), xy(0, 2)], 5, new Vector3(0, 0, -1)],
  ])('covers %s exactly, wound as the polygon, in both readers', (_, points, area, normal) => {
    for (const [reader, primitives] of bothReaders(polygonObj(points))) {
      const { positions } = primitives[0]!;
      expect(soupArea(positions), reader).toBeCloseTo(area, 3);
      for (const facing of triangleNormals(positions)) if (facing.length() > 1e-6) expect(facing.dot(normal), reader).toBeGreaterThan(0);
    }
  });

  it.each<[string, Vector3[]]>([
    ['all corners on one line', [xy(0, 0), xy(1, 0), xy(3, 0), xy(2, 0), xy(4, 0)]],
    ['all corners on one point', [xy(1, 1), xy(1, 1), xy(1, 1), xy(1, 1)]],
    // Its two loops run opposite ways: their areas cancel.
    ['a figure eight', [xy(0, 0), xy(1, 1), xy(1, 0), xy(0, 1)]],
  ])('reads a polygon with %s without failing, into its fan', async (_, points) => {
    for (const [reader, primitives] of bothReaders(polygonObj(points))) expect(primitives[0]!.positions.length / 9, reader).toBe(points.length - 2);
    await expect(importObj(polygonObj(points))).resolves.toMatchObject({ triangles: points.length - 2 });
  });

  it(
    'gives the concave polygon of a real file the area assimp gives it',
    async () => {
      const file = assimpObj('concave_polygon.obj');
      const [byAssimp] = await readWithAssimp(file, 'concave_polygon.obj');
      expect(soupArea(byAssimp!.triangles)).toBeCloseTo(0.2455, 4);
      const mesh = await importObj(file);
      expect(mesh.triangles).toBe(64);
      expect(soupArea(mesh.primitives[0]!.positions)).toBeCloseTo(soupArea(byAssimp!.triangles), 5);
    },
    readerTimeoutMs,
  );
});

describe('OBJ files that other programs read', () => {
  const triangle = 'v 0 0 0\nv 1 0 0\nv 0 1 0\n';
  const square = 'v 0 0 0\nv 2 0 0\nv 0 2 0\nv 2 2 0\n';
  const attributes = 'vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n';

  it.each<[string, string, number, number]>([
    ['a face mixing corner forms', `${triangle}${attributes}f 1/1/1 2 3//1\n`, 1, 0.5],
    ['faces of every corner form, mixed in one object', `${square}${attributes}f 1/1 2/2 4/3\nf 1//1 4//1 3//1\nf 4/3/1 3/1 1\n`, 3, 6],
    ['old Mac line endings', `${square}f 1 2 4 3\n`.replaceAll('\n', '\r'), 2, 4],
    ['line endings of all three kinds', 'v 0 0 0\r\nv 1 0 0\rv 0 1 0\nf 1 2 3\r', 1, 0.5],
    ['negative references, alone and in every corner form', `${triangle}${attributes}f -3 -2 -1\nf -3/-3 -2/-2 -1/-1\nf -3//-1 -2//-1 -1//-1\n`, 3, 1.5],
    ['texture coordinates and normals that do not exist', `${triangle}${attributes}f 1/5/7 2/5/7 3/5/7\nf 1//2 2//2 3//2\n`, 2, 1],
    ['a concave face of mixed corner forms with old Mac endings', `${lShape}${attributes}f 3/1/1 4 5//1 6/2 1 2\n`.replaceAll('\n', '\r'), 4, 3],
  ])(
    'reads %s as assimp does',
    async (_, text, triangles, area) => {
      const mesh = await importObj(text);
      const byAssimp = (await readWithAssimp(new TextEncoder().encode(text), 'model.obj')).flatMap((m) => m.triangles);
      expect([mesh.triangles, byAssimp.length / 9]).toEqual([triangles, triangles]);
      const positions = mesh.primitives.flatMap((p) => Array.from(p.positions));
      expect([soupArea(positions), soupArea(byAssimp)]).toEqual([expect.closeTo(area, 6), expect.closeTo(area, 6)]);
    },
    readerTimeoutMs,
  );

  it('gives a face that mixes corner forms a face normal and no texture coordinates, its neighbours theirs', async () => {
    const text = `${square}${attributes}vn 0 0 -1\nf 1/1/2 2/2/2 4/3/2\nf 1/1/2 4 3//2\n`;
    const { normals, uv } = (await importObj(text)).primitives[0]!;
    expect(Array.from(normals)).toEqual([0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1]);
    expect(Array.from(uv ?? [])).toEqual([0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0]);
  });

  it.each<[string, string]>([
    ['index 0', `${triangle}f 0 1 2\n`],
    ['a vertex past the last', `${triangle}f 1 2 4\n`],
    ['a vertex before the first, counted back', `${triangle}f -4 -2 -1\n`],
    ['a vertex past the last in a quad of full corners', `${triangle}${attributes}f 1/1/1 2/2/1 3/3/1 4/1/1\n`],
  ])(
    'refuses a face naming %s, as assimp does, saying so',
    async (_, text) => {
      await expect(importObj(text)).rejects.toThrow('OBJ face refers to a vertex that does not exist.');
      await expect(readWithAssimp(new TextEncoder().encode(text), 'model.obj')).rejects.toThrow('assimp refused');
    },
    readerTimeoutMs,
  );

  it('keeps the limits for old Mac line endings', async () => {
    await expect(importObj(lines('f 1 2 3', 150_001).replaceAll('\n', '\r'))).rejects.toThrow('OBJ has invalid faces or too many triangles.');
    await expect(importObj(lines('v 0 0 0', 450_001).replaceAll('\n', '\r'))).rejects.toThrow('OBJ exceeds the vertex limit.');
  });
});
