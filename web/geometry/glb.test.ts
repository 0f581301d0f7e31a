import { readFileSync } from 'node:fs';
import { DirectionalLight, Group, Mesh, MeshStandardMaterial, PerspectiveCamera, BoxGeometry } from 'three';
import { describe, expect, it } from 'vitest';
import { refusingManager } from './glb';
import { decodedTextureSize, type ImageDecoder } from './glbTextures';
import { importFile } from './importFile';
import type { MeshPrimitive } from './importedMesh';
import { exportGlb, glbFile, indexedGlb, pngHeader, triangleGlb, type IndexedGlbOptions, type Manifest, type TestTexture } from './testGlb';

const glbSettings = { format: 'glb', unit: 'm', up: 'y' } as const;
const bufferOf = (bytes: Uint8Array) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
const assimpModel = (path: string) => new Uint8Array(readFileSync(`/usr/share/assimp/models/${path}`));

/** Stands in for the platform decoder: records each call and fills the pixels with its number. */
function recordingDecoder() {
  const calls: { type: string; width: number; height: number }[] = [];
  const decode: ImageDecoder = async (_, type, width, height) => {
    calls.push({ type, width, height });
    return new Uint8Array(width * height * 4).fill(calls.length);
  };
  return { calls, decode };
}

const importGlb = (bytes: Uint8Array, decode: ImageDecoder = recordingDecoder().decode) => importFile(bufferOf(bytes), glbSettings, decode);

/** One material per texture, each using it as base colour. */
const baseColourMaterials = (count: number) => Array.from({ length: count }, (_, i) => ({ pbrMetallicRoughness: { baseColorTexture: { index: i } } }));

/** A triangle per material, all on one node each, so that every material is loaded. */
function texturedGlb(textures: TestTexture[], materials: Manifest[] = baseColourMaterials(textures.length)): Uint8Array<ArrayBuffer> {
  return triangleGlb({
    textures,
    materials,
    edit: (m) => {
      m.meshes = materials.map((_, i) => ({ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, material: i }] }));
      m.nodes = materials.map((_, i) => ({ mesh: i }));
      m.scenes = [{ nodes: materials.map((_, i) => i) }];
    },
  });
}

const png = (width: number, height: number): TestTexture => ({ image: pngHeader(width, height) });

/** The geometric normal of the first triangle. */
function faceNormal(primitive: MeshPrimitive): number[] {
  const p = primitive.positions;
  const [i0, i1, i2] = primitive.indices ? [...primitive.indices.slice(0, 3)] : [0, 1, 2];
  const at = (i: number, c: number) => p[3 * i! + c]!;
  const a = [0, 1, 2].map((c) => at(i1!, c) - at(i0!, c));
  const b = [0, 1, 2].map((c) => at(i2!, c) - at(i0!, c));
  return [a[1]! * b[2]! - a[2]! * b[1]!, a[2]! * b[0]! - a[0]! * b[2]!, a[0]! * b[1]! - a[1]! * b[0]!];
}

describe('GLB textures', () => {
  it.each([
    [1, 2048], [2, 2048], [3, 1672], [4, 1448], [8, 1024], [16, 724], [32, 512],
  ])('caps the decoded side at %i textures to %i pixels', (count, cap) => {
    expect(decodedTextureSize(8192, 8192, count)).toEqual([cap, cap]);
  });

  it('decodes three 4096-pixel textures at 1672 pixels, within the 32 MiB budget', async () => {
    const { calls, decode } = recordingDecoder();
    const mesh = await importGlb(texturedGlb([png(4096, 4096), png(4096, 4096), png(4096, 4096)]), decode);
    expect(calls).toEqual(Array.from({ length: 3 }, () => ({ type: 'image/png', width: 1672, height: 1672 })));
    expect(mesh.primitives.map((p) => p.materials[0]!.maps?.map?.width)).toEqual([1672, 1672, 1672]);
  });

  it('decodes an 8192 × 2048 texture at 2048 × 512 and keeps smaller ones as they are', async () => {
    const { calls, decode } = recordingDecoder();
    await importGlb(texturedGlb([png(8192, 2048), png(300, 17)]), decode);
    expect(calls.map((c) => [c.width, c.height])).toEqual([[2048, 512], [300, 17]]);
  });

  it.each<[string, TestTexture[], string]>([
    ['an 8192 × 4096 texture', [png(8192, 4096)], 'Texture dimensions exceed the safe import limit.'],
    ['an 8193-pixel-wide texture', [png(8193, 16)], 'Texture dimensions exceed the safe import limit.'],
    ['a texture of width 0', [png(0, 16)], 'Texture dimensions exceed the safe import limit.'],
    ['three 8000 × 4000 textures', [png(8000, 4000), png(8000, 4000), png(8000, 4000)], 'Source textures exceed the safe decoding budget. Reduce texture resolution first.'],
    ['a PNG declared as JPEG', [{ image: pngHeader(4, 4), mimeType: 'image/jpeg' }], 'Textures must be embedded PNG or JPEG images.'],
  ])('refuses %s without decoding the texture past the limit', async (_, textures, message) => {
    const { calls, decode } = recordingDecoder();
    await expect(importGlb(texturedGlb(textures), decode)).rejects.toThrow(message);
    expect(calls.length).toBeLessThan(textures.length);
  });

  it('decodes a texture used by two materials once, and the metallic-roughness texture into one shared buffer', async () => {
    const { calls, decode } = recordingDecoder();
    const mesh = await importGlb(
      texturedGlb(
        [png(8, 8), png(4, 4)],
        [
          { pbrMetallicRoughness: { baseColorTexture: { index: 0 }, metallicRoughnessTexture: { index: 1 } } },
          { pbrMetallicRoughness: { baseColorTexture: { index: 1 } }, normalTexture: { index: 0, scale: 0.5 }, emissiveTexture: { index: 0 } },
        ],
      ),
      decode,
    );
    expect(calls).toHaveLength(2);
    const [first, second] = mesh.primitives.map((p) => p.materials[0]!);
    expect(first!.maps!.map!.pixels).toBe(second!.maps!.normalMap!.pixels);
    expect(first!.maps!.roughnessMap!.pixels).toBe(first!.maps!.metalnessMap!.pixels);
    expect(second!.maps!.map!.pixels).toBe(first!.maps!.roughnessMap!.pixels);
    // Each decoded image is colour in one slot and data in another; the slot decides.
    expect(Object.fromEntries(Object.entries(first!.maps!).map(([slot, record]) => [slot, record.srgb]))).toEqual({
      map: true,
      roughnessMap: false,
      metalnessMap: false,
    });
    expect(Object.fromEntries(Object.entries(second!.maps!).map(([slot, record]) => [slot, record.srgb]))).toEqual({
      map: true,
      normalMap: false,
      emissiveMap: true,
    });
    expect(second!.normalScale).toEqual([0.5, -0.5]);
  });

  it.each([
    [10497, 1000],
    [33071, 1001],
    [33648, 1002],
    [9999, 1000],
    [undefined, 1000],
  ])('maps the sampler wrap mode %s to %i', async (wrap, mode) => {
    const mesh = await importGlb(texturedGlb([{ image: pngHeader(2, 2), ...(wrap === undefined ? {} : { wrap }) }]));
    const record = mesh.primitives[0]!.materials[0]!.maps!.map!;
    expect([record.wrapS, record.wrapT]).toEqual([mode, mode]);
    expect([record.width, record.height, record.pixels.length]).toEqual([2, 2, 16]);
  });
});

describe('GLB loading', () => {
  it('turns glTF material factors into records, and gives a primitive without material the white default', async () => {
    const materials: Manifest[] = [
      {
        pbrMetallicRoughness: { baseColorFactor: [0.2140411, 0.2140411, 0.2140411, 0.25], metallicFactor: 0.3, roughnessFactor: 0.7 },
        emissiveFactor: [1, 0, 0],
        alphaMode: 'MASK',
        doubleSided: true,
      },
      { alphaMode: 'MASK', alphaCutoff: 0.25 },
      { alphaMode: 'BLEND', extensions: { KHR_materials_unlit: {} } },
    ];
    const bytes = triangleGlb({
      materials,
      edit: (m) => {
        m.extensionsRequired = ['KHR_materials_unlit'];
        m.extensionsUsed = ['KHR_materials_unlit'];
        m.meshes = [0, 1, 2, undefined].map((material) => ({ primitives: [{ attributes: { POSITION: 0 }, material }] }));
        m.nodes = [0, 1, 2, 3].map((mesh) => ({ mesh }));
        m.scenes = [{ nodes: [0, 1, 2, 3] }];
      },
    });
    const mesh = await importGlb(bytes);
    expect(mesh.primitives.map((p) => p.materials[0])).toEqual([
      { color: '#808080', metalness: 0.3, roughness: 0.7, opacity: 0.25, side: 2, emissive: '#ff0000', alphaTest: 0.5, normalScale: [1, -1] },
      { color: '#ffffff', metalness: 1, roughness: 1, opacity: 1, side: 0, emissive: '#000000', alphaTest: 0.25, normalScale: [1, -1] },
      { color: '#ffffff', metalness: 1, roughness: 1, opacity: 1, side: 0, emissive: '#000000', alphaTest: 0, normalScale: [1, -1] },
      { color: '#ffffff', metalness: 1, roughness: 1, opacity: 1, side: 0, emissive: '#000000', alphaTest: 0, normalScale: [1, -1] },
    ]);
  });

  it('counts a mesh used by three nodes three times against the triangle limit', async () => {
    const triangles = 50_001;
    const bytes = glbFile(
      {
        asset: { version: '2.0' },
        scenes: [{ nodes: [0, 1, 2] }],
        nodes: [{ mesh: 0 }, { mesh: 0, translation: [2, 0, 0] }, { mesh: 0, translation: [4, 0, 0] }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
        accessors: [{ componentType: 5126, count: 3 * triangles, type: 'VEC3' }],
        buffers: [{ byteLength: 0 }],
      },
      new Uint8Array(0),
    );
    await expect(importGlb(bytes)).rejects.toThrow('Import exceeds 150,000 triangles including mesh instances.');
  });

  it('bakes node transforms, keeps mirrored triangles facing outwards and turns strips into triangle lists', async () => {
    const mirrored = triangleGlb({ edit: (m) => void (m.nodes = [{ mesh: 0, scale: [-1, 1, 1], translation: [0, 0, 2] }]) });
    const [primitive] = (await importGlb(mirrored)).primitives;
    // Mirrored in X and moved along Z; the second and third corners swap places.
    expect([...primitive!.positions]).toEqual([0, 0, 2, 0, 1, 2, -1, 0, 2]);
    expect(faceNormal(primitive!)[2]).toBeGreaterThan(0);
    expect([...primitive!.normals.slice(0, 3)]).toEqual([0, 0, 1]);

    const strip = triangleGlb({
      edit: (m) => {
        (m.accessors as Manifest[])[0]!.count = 3;
        (m.meshes as Manifest[])[0] = { primitives: [{ attributes: { POSITION: 0 }, mode: 5, indices: 2 }] };
        (m.accessors as Manifest[]).push({ bufferView: 2, componentType: 5123, count: 4, type: 'SCALAR' });
        (m.bufferViews as Manifest[]).push({ buffer: 0, byteOffset: 0, byteLength: 8 });
      },
    });
    expect((await importGlb(strip)).triangles).toBe(2);
  });

  it('reads quantised positions as metres before the node transform', async () => {
    // Normalised 16-bit positions, each vertex padded to 8 bytes.
    const positions = new Int16Array([0, 0, 0, 0, 32767, 0, 0, 0, 0, 32767, 0, 0]);
    const bytes = glbFile(
      {
        asset: { version: '2.0' },
        extensionsUsed: ['KHR_mesh_quantization'],
        extensionsRequired: ['KHR_mesh_quantization'],
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0, scale: [2, 2, 2] }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
        accessors: [{ bufferView: 0, componentType: 5122, normalized: true, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
        bufferViews: [{ buffer: 0, byteLength: positions.byteLength, byteStride: 8 }],
        buffers: [{ byteLength: positions.byteLength }],
      },
      new Uint8Array(positions.buffer),
    );
    const [primitive] = (await importGlb(bytes)).primitives;
    expect([...primitive!.positions]).toEqual([0, 0, 0, 2, 0, 0, 0, 2, 0]);
  });

  it('imports a scene exported with a camera and a light, ignoring both', async () => {
    const scene = new Group();
    scene.add(new Mesh(new BoxGeometry(1, 2, 3), new MeshStandardMaterial({ color: 0x336699 })));
    scene.add(new PerspectiveCamera(), new DirectionalLight(0xffffff, 2));
    const mesh = await importGlb(await exportGlb(scene));
    expect(mesh.triangles).toBe(12);
    expect(mesh.primitives[0]!.materials[0]!.color).toBe('#336699');
  });

  it('refuses every URL through its loading manager', () => {
    expect(() => refusingManager().resolveURL('http://127.0.0.1:9/texture.png')).toThrow('External resources cannot be loaded during import.');
  });

  it('reads a real textured GLB and decodes its texture', async () => {
    const { calls, decode } = recordingDecoder();
    const mesh = await importGlb(assimpModel('glTF2/BoxTextured-glTF-Binary/BoxTextured.glb'), decode);
    expect(mesh.triangles).toBe(12);
    expect(calls).toEqual([{ type: 'image/png', width: 211, height: 211 }]);
    expect(mesh.primitives[0]!.materials[0]!.maps!.map).toMatchObject({ width: 211, height: 211, wrapS: 1000, wrapT: 1000, srgb: true });
  });
});

describe('GLB face indices', () => {
  const faceIndices = 'Imported geometry has invalid face indices.';
  const triangleMeshes = 'Only triangle meshes can be imported.';
  const types = [5121, 5123, 5125] as const;
  const largest = { 5121: 0xff, 5123: 0xffff, 5125: 0xffffffff };

  // Each fault with the vertices' normals given and with normals to compute, which read every
  // corner the index names: no fault may reach them and come out as another sentence.
  const faults: [string, Omit<IndexedGlbOptions, 'normals'>, string][] = [
    ...types.flatMap((componentType): [string, Omit<IndexedGlbOptions, 'normals'>, string][] => [
      [`vertex 7 of 4, type ${componentType}`, { componentType, indices: [0, 1, 7] }, faceIndices],
      [`the type's largest value, ${componentType}`, { componentType, indices: [0, 1, largest[componentType]] }, faceIndices],
      [`4 indices, type ${componentType}`, { componentType, indices: [0, 1, 2, 3] }, triangleMeshes],
    ]),
    ['5 indices, one past the vertices', { componentType: 5123, indices: [0, 1, 2, 3, 9] }, faceIndices],
    ['a strip naming vertex 7', { componentType: 5123, mode: 5, indices: [0, 1, 2, 7] }, faceIndices],
    ['a fan naming vertex 7', { componentType: 5123, mode: 6, indices: [0, 1, 2, 7] }, faceIndices],
    ['4 vertices without an index', { componentType: 5123 }, triangleMeshes],
  ];
  it.each(faults.flatMap(([name, options, message]) => [true, false].map((normals) => [name, normals, options, message] as const)))(
    'refuses %s (normals given: %s) with its sentence',
    async (_, normals, options, message) => {
      await expect(importGlb(indexedGlb({ ...options, normals }))).rejects.toThrow(message);
    },
  );

  it.each<[string, Omit<IndexedGlbOptions, 'normals'>]>([
    ['triangles', { componentType: 5121, indices: [0, 1, 2, 2, 1, 3] }],
    ['a strip', { componentType: 5123, mode: 5, indices: [0, 1, 2, 3] }],
    ['a fan', { componentType: 5125, mode: 6, indices: [0, 1, 3, 2] }],
  ])('reads %s over every vertex as two triangles facing +Z', async (_, options) => {
    const [primitive] = (await importGlb(indexedGlb(options))).primitives as [MeshPrimitive];
    expect(primitive.indices).toHaveLength(6);
    expect(Array.from(primitive.normals)).toEqual([0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1]);
  });
});
