import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { sanitizeGlb } from './glbSanitize';
import { glbFile, glbManifest, pngHeader, triangleGlb, type Manifest } from './testGlb';

/** Models of Debian's assimp-testmodels package, read where it installs them. */
const assimpModel = (path: string) => new Uint8Array(readFileSync(`/usr/share/assimp/models/${path}`));

type Edit = (manifest: Manifest) => void;
const editedGlb = (edit: Edit) => triangleGlb({ edit });
const first = (list: unknown) => (list as Manifest[])[0]!;
const primitiveOf = (manifest: Manifest) => first(first(manifest.meshes).primitives);
const textured = (reference: Manifest, edit?: Edit) =>
  triangleGlb({ textures: [{ image: pngHeader(4, 4) }], materials: [{ pbrMetallicRoughness: { baseColorTexture: reference } }], edit });

function withHeaderWord(bytes: Uint8Array<ArrayBuffer>, offset: number, value: number): Uint8Array<ArrayBuffer> {
  const copy = bytes.slice();
  new DataView(copy.buffer).setUint32(offset, value, true);
  return copy;
}

/** A chain of `length` nodes, each the child of the one before, the last holding the mesh. */
function chain(length: number): Edit {
  return (manifest) => {
    manifest.nodes = Array.from({ length }, (_, i) => (i === length - 1 ? { mesh: 0 } : { children: [i + 1] }));
  };
}

const staticMessage = 'Export a static mesh first; animation, rigs, morphs and GPU instances are not imported.';
const buffersMessage = 'External or invalid geometry buffers are not supported. Export a self-contained GLB.';
const missingMessage = 'GLB refers to a missing mesh, material, camera or buffer view.';
const dataMessage = 'GLB attribute data does not fit its buffer view.';
const texturesMessage =
  'Textures must use embedded PNG/JPEG images and the first UV set. Export a self-contained GLB without texture transforms.';

describe('sanitizeGlb refusals', () => {
  const valid = triangleGlb();
  const jsonOnly = (manifest: Manifest) => {
    const bytes = glbFile(manifest);
    const length = 20 + new DataView(bytes.buffer).getUint32(12, true);
    return withHeaderWord(bytes.slice(0, length), 8, length);
  };

  it.each<[string, Uint8Array, string]>([
    ['a header length one byte short of the file', withHeaderWord(valid, 8, valid.length - 1), 'Choose a valid GLB 2.0 file.'],
    ['a text glTF file', new TextEncoder().encode('{"asset":{"version":"2.0"}}'), 'Choose a valid GLB 2.0 file.'],
    ['a glTF 1.0 binary', assimpModel('glTF/BoxTextured-glTF-Binary/BoxTextured.glb'), 'Choose a valid GLB 2.0 file.'],
    ['version 1', withHeaderWord(valid, 4, 1), 'Choose a valid GLB 2.0 file.'],
    ['a first chunk that is not JSON', withHeaderWord(valid, 16, 0x004e4942), 'Invalid or oversized GLB manifest.'],
    ['a JSON chunk over 2,000,000 bytes', glbFile({ asset: { version: '2.0' }, pad: ' '.repeat(2_000_000) }), 'Invalid or oversized GLB manifest.'],
    ['a JSON chunk running past the end', withHeaderWord(valid, 12, valid.length), 'Invalid or oversized GLB manifest.'],
    ['asset version 1.0', editedGlb((m) => void (m.asset = { version: '1.0' })), 'Only GLB 2.0 is supported.'],
    ['no asset', editedGlb((m) => delete m.asset), 'Only GLB 2.0 is supported.'],
    ['no binary chunk', jsonOnly({ asset: { version: '2.0' }, buffers: [{ byteLength: 0 }] }), 'GLB must embed its geometry buffer.'],
    ['a buffer with a URI', editedGlb((m) => void (first(m.buffers).uri = 'http://127.0.0.1:9/model.bin')), buffersMessage],
    ['a second buffer', editedGlb((m) => void (m.buffers as Manifest[]).push({ byteLength: 4, uri: 'b.bin' })), buffersMessage],
    ['a buffer longer than the binary chunk', editedGlb((m) => void (first(m.buffers).byteLength = 1_000)), buffersMessage],
    ['accessors keyed by name instead of listed', editedGlb((m) => void (m.accessors = { 0: { componentType: 5126, count: 1e9, type: 'VEC3' } })), 'Invalid or oversized GLB manifest.'],
    ['513 nodes', editedGlb((m) => void (m.nodes = Array.from({ length: 513 }, () => ({})))), 'GLB has too many objects or attributes.'],
    ['1,025 buffer views', editedGlb((m) => void (m.bufferViews = Array.from({ length: 1025 }, () => ({ buffer: 0, byteLength: 0 })))), 'GLB has too many objects or attributes.'],
    ['one unused animation', editedGlb((m) => void (m.animations = [{ channels: [], samplers: [] }])), staticMessage],
    ['a skin', editedGlb((m) => void (m.skins = [{ joints: [0] }])), staticMessage],
    ['a GPU-instanced node', editedGlb((m) => void (first(m.nodes).extensions = { EXT_mesh_gpu_instancing: { attributes: {} } })), staticMessage],
    ['morph targets', editedGlb((m) => void (primitiveOf(m).targets = [{ POSITION: 0 }])), staticMessage],
    ['required Draco compression', editedGlb((m) => void (m.extensionsRequired = ['KHR_draco_mesh_compression'])), 'Unsupported GLB extension: KHR_draco_mesh_compression. Export an uncompressed static GLB.'],
    ['an accessor of 450,001 items', editedGlb((m) => void (m.accessors as Manifest[]).push({ componentType: 5126, count: 450_001, type: 'SCALAR' })), 'GLB attributes exceed the import limit.'],
    ['a negative accessor offset', editedGlb((m) => void (first(m.accessors).byteOffset = -4)), 'GLB attributes exceed the import limit.'],
    ['a sparse block larger than its accessor', editedGlb((m) => void (first(m.accessors).sparse = { count: 4 })), 'GLB attributes exceed the import limit.'],
    ['a buffer view past the binary chunk', editedGlb((m) => void (first(m.bufferViews).byteOffset = 1_000)), 'Invalid or compressed GLB buffer view.'],
    ['a compressed buffer view', editedGlb((m) => void (first(m.bufferViews).extensions = { EXT_meshopt_compression: {} })), 'Invalid or compressed GLB buffer view.'],
    ['a stride of 6', editedGlb((m) => void (first(m.bufferViews).byteStride = 6)), 'Invalid or compressed GLB buffer view.'],
    ['a view of a second buffer', editedGlb((m) => void (first(m.bufferViews).buffer = 1)), 'Invalid or compressed GLB buffer view.'],
    ['a cycle of nodes', editedGlb((m) => void (m.nodes = [{ children: [1] }, { mesh: 0, children: [0] }])), 'Invalid GLB hierarchy.'],
    ['a child shared by two parents', editedGlb((m) => void (m.nodes = [{ children: [1, 2] }, { children: [2] }, { mesh: 0 }])), 'Invalid GLB hierarchy.'],
    ['a scene root naming no node', editedGlb((m) => void (first(m.scenes).nodes = [1])), 'Invalid GLB hierarchy.'],
    ['a node under 33 ancestors', editedGlb(chain(34)), 'Invalid GLB hierarchy.'],
    ['a line primitive', editedGlb((m) => void (primitiveOf(m).mode = 1)), 'Only uncompressed triangle meshes are supported.'],
    ['a Draco primitive', editedGlb((m) => void (primitiveOf(m).extensions = { KHR_draco_mesh_compression: {} })), 'Only uncompressed triangle meshes are supported.'],
    ['a primitive without positions', editedGlb((m) => void (primitiveOf(m).attributes = { TEXCOORD_0: 1 })), 'GLB exceeds the vertex limit.'],
    ['texture coordinates of three components', editedGlb((m) => void (m.accessors as Manifest[]).splice(1, 1, { bufferView: 1, componentType: 5126, count: 3, type: 'VEC3' })), 'Invalid GLB vertex attributes.'],
    ['normals of another count', editedGlb((m) => void ((primitiveOf(m).attributes as Manifest).NORMAL = 2, (m.accessors as Manifest[]).push({ componentType: 5126, count: 4, type: 'VEC3' }))), 'Invalid GLB vertex attributes.'],
    ['float indices', editedGlb((m) => void ((primitiveOf(m).indices = 2), (m.accessors as Manifest[]).push({ componentType: 5126, count: 3, type: 'SCALAR' }))), 'GLB exceeds the face index limit.'],
    ['a node naming no mesh', editedGlb((m) => void (first(m.nodes).mesh = 1)), missingMessage],
    ['a node naming a mesh without primitives', editedGlb((m) => void delete first(m.meshes).primitives), missingMessage],
    ['a node naming no camera', editedGlb((m) => void (first(m.nodes).camera = 0)), missingMessage],
    ['a primitive naming no material', editedGlb((m) => void (primitiveOf(m).material = 0)), missingMessage],
    ['positions naming no buffer view', editedGlb((m) => void (first(m.accessors).bufferView = 7)), missingMessage],
    ['sparse values naming no buffer view', editedGlb((m) => void (first(m.accessors).sparse = { count: 1, indices: { bufferView: 1, componentType: 5121 }, values: { bufferView: 7 } })), missingMessage],
    ['positions running past their buffer view', editedGlb((m) => void (first(m.bufferViews).byteLength = 24)), dataMessage],
    ['positions at an offset that is no multiple of 4', editedGlb((m) => void ((first(m.accessors).byteOffset = 2), (first(m.bufferViews).byteLength = 60))), dataMessage],
    // Interleaved data is read in whole strides: the last element's stride must fit too.
    ['interleaved positions whose last stride passes the view', editedGlb((m) => void ((first(m.bufferViews).byteStride = 16), (first(m.bufferViews).byteLength = 44))), dataMessage],
    ['sparse indices of floats', editedGlb((m) => void (first(m.accessors).sparse = { count: 1, indices: { bufferView: 1, componentType: 5126 }, values: { bufferView: 1 } })), dataMessage],
    ['33 images', editedGlb((m) => void (m.images = Array.from({ length: 33 }, () => ({ bufferView: 0, mimeType: 'image/png' })))), 'Import supports at most 32 textures.'],
    ['an image with a URI', textured({ index: 0 }, (m) => void (first(m.images).uri = 'http://127.0.0.1:9/a.png')), texturesMessage],
    ['a WebP image', textured({ index: 0 }, (m) => void (first(m.images).mimeType = 'image/webp')), texturesMessage],
    ['a texture on the second UV set', textured({ index: 0, texCoord: 1 }), texturesMessage],
    ['a texture transform', textured({ index: 0, extensions: { KHR_texture_transform: { scale: [2, 2] } } }), texturesMessage],
    ['a reference naming no texture', textured({ index: 1 }), texturesMessage],
    ['a texture with a compressed source', textured({ index: 0 }, (m) => void (first(m.textures).extensions = { KHR_texture_basisu: { source: 0 } })), texturesMessage],
  ])('refuses %s', (_, bytes, message) => {
    expect(() => sanitizeGlb(bytes)).toThrow(message);
  });

  it('ends with the parser message on broken JSON', () => {
    const broken = glbFile({ asset: { version: '2.0' } });
    broken.set(new TextEncoder().encode('{{'), 20);
    expect(() => sanitizeGlb(broken)).toThrow(SyntaxError);
  });

  it('tests in order: an external buffer is named before an animation, an animation before too many accessors', () => {
    expect(() => sanitizeGlb(editedGlb((m) => ((m.animations = [{}]), (first(m.buffers).uri = 'a.bin'))))).toThrow(buffersMessage);
    expect(() => sanitizeGlb(editedGlb((m) => ((m.animations = [{}]), (m.accessors = Array.from({ length: 1025 }, () => ({}))))))).toThrow(
      'GLB has too many objects or attributes.',
    );
  });

  it('accepts data that fits: interleaved strides, sparse values, an accessor without a buffer view', () => {
    const interleaved = editedGlb((m) => {
      Object.assign(first(m.bufferViews), { byteLength: 60, byteStride: 20 });
      Object.assign((m.accessors as Manifest[])[1]!, { bufferView: 0, byteOffset: 12 });
    });
    const sparse = editedGlb((m) => {
      delete first(m.accessors).bufferView;
      first(m.accessors).sparse = { count: 2, indices: { bufferView: 1, componentType: 5125 }, values: { bufferView: 0, byteOffset: 12 } };
    });
    for (const bytes of [interleaved, sparse]) expect(() => sanitizeGlb(bytes)).not.toThrow();
  });

  it('accepts 32 ancestors, nodes outside every scene unwalked, and at most 450,000 vertices counted once per mesh', () => {
    expect(() => sanitizeGlb(editedGlb(chain(33)))).not.toThrow();
    expect(() => sanitizeGlb(editedGlb((m) => void (m.nodes as Manifest[]).push({ children: [1] })))).not.toThrow();
    const sharedBig = (count: number) =>
      editedGlb((m) => {
        first(m.accessors).count = count;
        first(m.bufferViews).byteLength = 0;
        delete first(m.accessors).bufferView;
        primitiveOf(m).attributes = { POSITION: 0 };
        m.nodes = [{ mesh: 0 }, { mesh: 0 }, { mesh: 0 }];
        first(m.scenes).nodes = [0, 1, 2];
      });
    expect(() => sanitizeGlb(sharedBig(450_000))).not.toThrow();
    const twoMeshes = editedGlb((m) => {
      first(m.accessors).count = 225_001;
      delete first(m.accessors).bufferView;
      primitiveOf(m).attributes = { POSITION: 0 };
      (m.meshes as Manifest[]).push(first(m.meshes));
    });
    expect(() => sanitizeGlb(twoMeshes)).toThrow('GLB exceeds the vertex limit.');
  });
});

describe('sanitizeGlb rewriting', () => {
  const source = triangleGlb({
    textures: [{ image: pngHeader(4, 4) }, { image: pngHeader(2, 2) }],
    materials: [
      {
        name: 'kept',
        pbrMetallicRoughness: { baseColorFactor: [1, 0, 0, 1], baseColorTexture: { index: 0, texCoord: 0, extras: { a: 1 } }, metallicRoughnessTexture: { index: 1 } },
        normalTexture: { index: 1, scale: 0.5 },
        occlusionTexture: { index: 1 },
        emissiveFactor: [0, 1, 0],
        alphaMode: 'MASK',
        doubleSided: true,
        extensions: { KHR_materials_unlit: {}, KHR_materials_clearcoat: { clearcoatFactor: 1 } },
      },
    ],
    edit: (m) => {
      m.extensionsUsed = ['KHR_mesh_quantization', 'KHR_materials_unlit', 'KHR_lights_punctual'];
      m.extensionsRequired = ['KHR_materials_unlit'];
      m.extensions = { KHR_lights_punctual: { lights: [{ type: 'point' }] } };
      first(m.nodes).extensions = { KHR_lights_punctual: { light: 0 } };
      (primitiveOf(m).attributes as Manifest).TANGENT = 0;
      (primitiveOf(m).attributes as Manifest).TEXCOORD_1 = 1;
      (primitiveOf(m).attributes as Manifest).JOINTS_0 = 1;
    },
  });
  const rewritten = sanitizeGlb(source);
  const manifest = glbManifest(rewritten);

  it('keeps only the material fields, texture references, attributes and extensions that import uses', () => {
    expect(manifest.materials).toEqual([
      {
        name: 'kept',
        emissiveFactor: [0, 1, 0],
        alphaMode: 'MASK',
        doubleSided: true,
        pbrMetallicRoughness: { baseColorFactor: [1, 0, 0, 1], baseColorTexture: { index: 0 }, metallicRoughnessTexture: { index: 1 } },
        normalTexture: { index: 1, scale: 0.5 },
      },
    ]);
    expect(primitiveOf(manifest).attributes).toEqual({ POSITION: 0, TEXCOORD_0: 1 });
    expect(manifest.extensions).toBeUndefined();
    expect(first(manifest.nodes).extensions).toBeUndefined();
    expect(manifest.extensionsUsed).toEqual(['KHR_mesh_quantization']);
    expect(manifest.extensionsRequired).toEqual(['KHR_mesh_quantization']);
  });

  it('writes a GLB 2.0 of the space-padded manifest and the unchanged binary chunk', () => {
    const view = new DataView(rewritten.buffer);
    const jsonLength = view.getUint32(12, true);
    expect([view.getUint32(0, true), view.getUint32(4, true), view.getUint32(8, true)]).toEqual([0x46546c67, 2, rewritten.length]);
    expect(jsonLength % 4).toBe(0);
    expect(view.getUint32(16, true)).toBe(0x4e4f534a);
    const text = new TextDecoder().decode(rewritten.subarray(20, 20 + jsonLength));
    expect(text).toBe(JSON.stringify(manifest).padEnd(jsonLength, ' '));
    const sourceBinary = source.subarray(28 + new DataView(source.buffer).getUint32(12, true));
    expect(view.getUint32(20 + jsonLength, true)).toBe(sourceBinary.length);
    expect(view.getUint32(24 + jsonLength, true)).toBe(0x004e4942);
    expect(rewritten.subarray(28 + jsonLength)).toEqual(sourceBinary);
  });

  it('passes real glTF 2.0 binaries', () => {
    for (const path of ['glTF2/BoxTextured-glTF-Binary/BoxTextured.glb', 'glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb']) {
      expect(() => sanitizeGlb(assimpModel(path))).not.toThrow();
    }
  });
});
