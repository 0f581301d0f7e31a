import type { Mesh, MeshStandardMaterial } from 'three';
import { describe, expect, it } from 'vitest';
import { checkSnapshotGlb, loadSnapshotGlb, snapshotGlbMessages } from './snapshotGlb';
import { cubeGlb } from './testSnapshots';

type Manifest = Record<string, unknown>;
const first = (manifest: Manifest, key: string) => (manifest[key] as Manifest[])[0]!;

describe('checkSnapshotGlb', () => {
  const shortHeader = cubeGlb();
  new DataView(shortHeader.buffer).setUint32(8, shortHeader.length - 1, true);

  it.each([
    ['a header length one byte short', shortHeader, snapshotGlbMessages.container],
    ['a text glTF', new TextEncoder().encode('{"asset":{"version":"2.0"},"buffers":[]}'), snapshotGlbMessages.container],
    ['asset version 1.0', cubeGlb({ edit: (m) => void (m.asset = { version: '1.0' }) }), snapshotGlbMessages.version],
    ['a buffer with a uri', cubeGlb({ edit: (m) => void (first(m, 'buffers').uri = 'https://example.com/b.bin') }), snapshotGlbMessages.buffers],
    ['two buffers', cubeGlb({ edit: (m) => void (m.buffers = [first(m, 'buffers'), { byteLength: 4 }]) }), snapshotGlbMessages.buffers],
    ['one unused animation', cubeGlb({ edit: (m) => void (m.animations = [{ channels: [], samplers: [] }]) }), snapshotGlbMessages.static],
    ['a skinned node', cubeGlb({ edit: (m) => void (first(m, 'nodes').skin = 0) }), snapshotGlbMessages.static],
    [
      'morph targets',
      cubeGlb({ edit: (m) => void ((first(m, 'meshes').primitives as Manifest[])[0]!.targets = [{ POSITION: 0 }]) }),
      snapshotGlbMessages.static,
    ],
    [
      'required Draco compression',
      cubeGlb({ edit: (m) => void (m.extensionsRequired = ['KHR_draco_mesh_compression']) }),
      'Unsupported GLB extension: KHR_draco_mesh_compression. Export an uncompressed static GLB.',
    ],
    [
      'an external texture image',
      cubeGlb({ edit: (m) => void (m.images = [{ uri: 'https://example.com/t.png' }]) }),
      snapshotGlbMessages.textures,
    ],
  ])('refuses %s', (_, bytes, message) => {
    expect(() => checkSnapshotGlb(bytes)).toThrow(message);
  });

  it('lets a self-contained static GLB with allowed required extensions through', () => {
    expect(() => checkSnapshotGlb(cubeGlb({ edit: (m) => void (m.extensionsRequired = ['KHR_materials_unlit']) }))).not.toThrow();
  });
});

describe('loadSnapshotGlb', () => {
  it("gives the file's default scene with its mesh and material", async () => {
    const root = await loadSnapshotGlb(new Blob([cubeGlb({ color: [0, 1, 0, 1] })]));
    const meshes: Mesh[] = [];
    root.traverse((object) => {
      if ((object as Mesh).isMesh) meshes.push(object as Mesh);
    });
    expect(meshes).toHaveLength(1);
    expect(meshes[0]!.geometry.getAttribute('position').count).toBe(36);
    expect((meshes[0]!.material as MeshStandardMaterial).color.g).toBe(1);
  });

  it("ends with the signal's abort error when it aborts meanwhile", async () => {
    const reason = new DOMException('Stopped', 'AbortError');
    await expect(loadSnapshotGlb(new Blob([cubeGlb()]), AbortSignal.abort(reason))).rejects.toBe(reason);
  });
});
