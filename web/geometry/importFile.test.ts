import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import { binaryStl } from './testModels';

/** Models of Debian's assimp-testmodels package, read where it installs them. */
function assimpModel(path: string): ArrayBuffer {
  const bytes = readFileSync(`/usr/share/assimp/models/${path}`);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) as ArrayBuffer;
}
const glb = { format: 'glb', unit: 'm', up: 'y' } as const;

const stl = binaryStl([[[0, 0, 0], [1, 0, 0], [0, 1, 0]]]).buffer;

describe('importFile', () => {
  it.each<[string, ArrayBuffer, unknown, string]>([
    ['an empty buffer', new ArrayBuffer(0), { format: 'stl', unit: 'mm', up: 'z' }, 'Choose a model under 25 MB.'],
    ['a buffer over 25 MiB', new ArrayBuffer(26_214_401), { format: 'stl', unit: 'mm', up: 'z' }, 'Choose a model under 25 MB.'],
    ['an unknown format', stl, { format: 'ply', unit: 'mm', up: 'z' }, 'Invalid import settings.'],
    ['an inherited name as unit', stl, { format: 'stl', unit: 'constructor', up: 'z' }, 'Invalid import settings.'],
    ['an X up axis', stl, { format: 'stl', unit: 'mm', up: 'x' }, 'Invalid import settings.'],
    ['no settings', stl, null, 'Invalid import settings.'],
  ])('refuses %s', async (_, buffer, settings, message) => {
    await expect(importFile(buffer, settings)).rejects.toThrow(message);
  });

  it('accepts a file of exactly 25 MiB as far as its format allows', async () => {
    await expect(importFile(new ArrayBuffer(26_214_400), { format: 'stl', unit: 'mm', up: 'z' })).rejects.toThrow(
      'Invalid STL or too many triangles.',
    );
  });

  it.each<[string, number, number]>([
    ['glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb', 12, 1],
    // 29 meshes drawn by 82 nodes: one primitive per glTF primitive per node.
    ['glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb', 121_496, 115],
  ])('imports the real GLB %s', async (path, triangles, primitives) => {
    const mesh = await importFile(assimpModel(path), glb);
    expect([mesh.triangles, mesh.primitives.length]).toEqual([triangles, primitives]);
  });

  it.each<[string, string]>([
    ['glTF/BoxTextured-glTF-Binary/BoxTextured.glb', 'Choose a valid GLB 2.0 file.'],
    ['glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb', 'Imported geometry contains invalid attributes.'],
    // Node has no image decoder; the browser suite decodes this one.
    ['glTF2/BoxTextured-glTF-Binary/BoxTextured.glb', 'Texture decoding is unavailable in this browser.'],
  ])('refuses the real GLB %s', async (path, message) => {
    await expect(importFile(assimpModel(path), glb)).rejects.toThrow(message);
  });
});
