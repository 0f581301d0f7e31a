import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import type { ImportSettings, MeshPrimitive } from './importedMesh';
import { checkObj } from './obj';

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
