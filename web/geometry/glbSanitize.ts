/**
 * The first step of GLB import: checks the container and the manifest of a GLB 2.0 file against
 * fixed limits before any loader sees it, and writes a reduced copy that holds only what import
 * uses: static, uncompressed triangle geometry, plain PBR materials and embedded PNG/JPEG images.
 */

type Json = Record<string, unknown>;

const glbMagic = 0x46546c67; // "glTF"
const jsonChunkType = 0x4e4f534a; // "JSON"
const binChunkType = 0x004e4942; // "BIN\0"

const maxManifestBytes = 2_000_000;
const maxNodes = 512;
const maxMeshes = 128;
const maxAccessors = 1024;
const maxBufferViews = 1024;
const maxAccessorCount = 450_000;
const maxAncestors = 32;
const maxVertices = 450_000;
const maxIndices = 450_000;
const maxGlbTextures = 32;

const allowedRequiredExtensions = new Set(['KHR_mesh_quantization', 'KHR_materials_unlit']);
const keptAttributes = new Set(['POSITION', 'NORMAL', 'TEXCOORD_0', 'COLOR_0']);
const attributeComponentTypes = new Set([5120, 5121, 5122, 5123, 5125, 5126]);
const indexComponentTypes = new Set([5121, 5123, 5125]);
const triangleModes = new Set([4, 5, 6]);
const embeddedImageTypes = new Set(['image/png', 'image/jpeg']);

const missingMessage = 'GLB refers to a missing mesh, material, camera or buffer view.';
const dataMessage = 'GLB attribute data does not fit its buffer view.';

/** Bytes of one component, by glTF component type. */
const componentBytes = new Map<unknown, number>([[5120, 1], [5121, 1], [5122, 2], [5123, 2], [5125, 4], [5126, 4]]);
/** Components of one element, by accessor type. */
const typeSizes = new Map<unknown, number>([['SCALAR', 1], ['VEC2', 2], ['VEC3', 3], ['VEC4', 4]]);

const texturesMessage =
  'Textures must use embedded PNG/JPEG images and the first UV set. Export a self-contained GLB without texture transforms.';

function fail(message: string): never {
  throw new Error(message);
}

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
/** Entries of a manifest list; anything else reads as no entries. */
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
/** Entries of a manifest list as objects; a non-object entry reads as an empty one. */
const objects = (value: unknown): Json[] => list(value).map((item) => (isObject(item) ? item : {}));
const isIndex = (value: unknown, length: number): value is number =>
  Number.isInteger(value) && (value as number) >= 0 && (value as number) < length;
const isSafeCount = (value: unknown, max = Number.MAX_SAFE_INTEGER): value is number =>
  Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= max;
/** The object at `index` of a manifest list; anything else (a dangling index, a non-object) is none. */
const entryAt = (value: unknown, index: unknown): Json | undefined => {
  const entries = list(value);
  const entry = isIndex(index, entries.length) ? entries[index] : undefined;
  return isObject(entry) ? entry : undefined;
};
/** An optional offset: absent reads as 0. */
const offsetOf = (value: unknown): number | undefined => (value === undefined ? 0 : isSafeCount(value) ? value : undefined);

/** The parts of a GLB container, located and checked. */
interface Container {
  manifest: Json;
  /** The binary chunk's data. */
  binary: Uint8Array;
}

function readContainer(bytes: Uint8Array): Container {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const size = bytes.byteLength;
  if (size < 20 || view.getUint32(0, true) !== glbMagic || view.getUint32(4, true) !== 2 || view.getUint32(8, true) !== size) {
    fail('Choose a valid GLB 2.0 file.');
  }
  const jsonBytes = view.getUint32(12, true);
  if (view.getUint32(16, true) !== jsonChunkType || jsonBytes > maxManifestBytes || 20 + jsonBytes > size) {
    fail('Invalid or oversized GLB manifest.');
  }
  const parsed: unknown = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonBytes)));
  const manifest = isObject(parsed) ? parsed : {};
  const asset = manifest.asset;
  if (!isObject(asset) || typeof asset.version !== 'string' || !asset.version.startsWith('2.')) {
    fail('Only GLB 2.0 is supported.');
  }
  const binStart = 20 + jsonBytes;
  if (size - binStart < 8 || view.getUint32(binStart + 4, true) !== binChunkType) fail('GLB must embed its geometry buffer.');
  const binBytes = view.getUint32(binStart, true);
  const buffers = list(manifest.buffers);
  const buffer = buffers[0];
  if (
    binStart + 8 + binBytes !== size ||
    buffers.length !== 1 ||
    !isObject(buffer) ||
    buffer.uri !== undefined ||
    !Number.isSafeInteger(buffer.byteLength) ||
    (buffer.byteLength as number) > binBytes
  ) {
    fail('External or invalid geometry buffers are not supported. Export a self-contained GLB.');
  }
  return { manifest, binary: bytes.subarray(binStart + 8) };
}

/** The manifest's top-level collections, each a list when present. */
const collections = [
  'accessors', 'animations', 'buffers', 'bufferViews', 'cameras', 'images', 'materials',
  'meshes', 'nodes', 'samplers', 'scenes', 'skins', 'textures',
] as const;

function checkCounts(manifest: Json): void {
  // The loader also looks entries up in objects by key; such a collection would escape the
  // checks below, which walk lists only.
  if (collections.some((name) => manifest[name] !== undefined && !Array.isArray(manifest[name]))) {
    fail('Invalid or oversized GLB manifest.');
  }
  if (
    list(manifest.nodes).length > maxNodes ||
    list(manifest.meshes).length > maxMeshes ||
    list(manifest.accessors).length > maxAccessors ||
    list(manifest.bufferViews).length > maxBufferViews
  ) {
    fail('GLB has too many objects or attributes.');
  }
}

function checkStatic(manifest: Json): void {
  const isStatic =
    list(manifest.animations).length === 0 &&
    list(manifest.skins).length === 0 &&
    objects(manifest.nodes).every(
      (node) => node.skin === undefined && !(isObject(node.extensions) && Object.hasOwn(node.extensions, 'EXT_mesh_gpu_instancing')),
    ) &&
    objects(manifest.meshes).every((mesh) => objects(mesh.primitives).every((primitive) => primitive.targets === undefined));
  if (!isStatic) fail('Export a static mesh first; animation, rigs, morphs and GPU instances are not imported.');
}

function checkRequiredExtensions(manifest: Json): void {
  for (const name of list(manifest.extensionsRequired)) {
    if (!allowedRequiredExtensions.has(String(name))) {
      fail(`Unsupported GLB extension: ${String(name)}. Export an uncompressed static GLB.`);
    }
  }
}

function checkAccessors(manifest: Json): void {
  for (const accessor of objects(manifest.accessors)) {
    const sparse = accessor.sparse;
    if (
      !isSafeCount(accessor.count, maxAccessorCount) ||
      offsetOf(accessor.byteOffset) === undefined ||
      (sparse !== undefined && !(isObject(sparse) && isSafeCount(sparse.count, accessor.count)))
    ) {
      fail('GLB attributes exceed the import limit.');
    }
  }
}

function checkBufferViews(manifest: Json, binaryBytes: number): void {
  for (const view of objects(manifest.bufferViews)) {
    const offset = offsetOf(view.byteOffset);
    const stride = view.byteStride;
    if (
      view.buffer !== 0 ||
      !isSafeCount(view.byteLength) ||
      offset === undefined ||
      offset + view.byteLength > binaryBytes ||
      view.extensions !== undefined ||
      (stride !== undefined && !(Number.isInteger(stride) && (stride as number) >= 4 && (stride as number) <= 252 && (stride as number) % 4 === 0))
    ) {
      fail('Invalid or compressed GLB buffer view.');
    }
  }
}

/**
 * Each scene's node tree, depth first: no dangling index, no shared child or cycle, at most 32
 * ancestors; and every mesh or camera that a reached node names exists (the loader reads only
 * the nodes of scenes, so nodes outside them are left alone).
 */
function checkHierarchy(manifest: Json): void {
  const nodes = list(manifest.nodes);
  for (const scene of objects(manifest.scenes)) {
    const reached = new Set<number>();
    const visit = (index: unknown, ancestors: number): void => {
      if (!isIndex(index, nodes.length) || reached.has(index) || ancestors > maxAncestors) fail('Invalid GLB hierarchy.');
      reached.add(index);
      const node = nodes[index];
      if (isObject(node)) checkNodeReferences(node, manifest);
      const children = isObject(node) ? node.children : undefined;
      if (children !== undefined && !Array.isArray(children)) fail('Invalid GLB hierarchy.');
      for (const child of list(children)) visit(child, ancestors + 1);
    };
    if (scene.nodes !== undefined && !Array.isArray(scene.nodes)) fail('Invalid GLB hierarchy.');
    for (const root of list(scene.nodes)) visit(root, 0);
  }
}

function checkNodeReferences(node: Json, manifest: Json): void {
  if (node.mesh !== undefined && !Array.isArray(entryAt(manifest.meshes, node.mesh)?.primitives)) fail(missingMessage);
  if (node.camera !== undefined && !entryAt(manifest.cameras, node.camera)) fail(missingMessage);
}

/** A buffer view that an accessor names; every view was checked against the binary chunk before. */
const viewOf = (manifest: Json, index: unknown): Json => entryAt(manifest.bufferViews, index) ?? fail(missingMessage);

/** `bytes` from `start` lie inside `view`, and `start` is a multiple of the component size. */
const within = (view: Json, start: number | undefined, bytes: number, component: number): boolean =>
  start !== undefined && start % component === 0 && start + bytes <= (view.byteLength as number);

/**
 * The bytes that the loader reads for an accessor lie inside its buffer views, at offsets that
 * its typed arrays accept. Interleaved data is read in whole strides, from the stride holding
 * the accessor's first element. An accessor without a buffer view reads as zeros.
 */
function checkAccessorData(accessor: Json, manifest: Json): void {
  const component = componentBytes.get(accessor.componentType)!;
  const size = component * typeSizes.get(accessor.type)!;
  const count = accessor.count as number;
  const offset = offsetOf(accessor.byteOffset)!;
  if (accessor.bufferView !== undefined) {
    const view = viewOf(manifest, accessor.bufferView);
    const stride = view.byteStride;
    const inside =
      typeof stride === 'number' && stride !== size
        ? (offset % stride) + size <= stride && within(view, Math.floor(offset / stride) * stride, count * stride, component)
        : within(view, offset, count * size, component);
    if (!inside) fail(dataMessage);
  }
  const sparse = accessor.sparse;
  if (!isObject(sparse)) return;
  const { indices, values } = sparse;
  const changed = sparse.count as number;
  if (!isObject(indices) || !isObject(values) || !indexComponentTypes.has(indices.componentType as number)) fail(dataMessage);
  const indexBytes = componentBytes.get(indices.componentType)!;
  if (
    !within(viewOf(manifest, indices.bufferView), offsetOf(indices.byteOffset), changed * indexBytes, indexBytes) ||
    !within(viewOf(manifest, values.bufferView), offsetOf(values.byteOffset), changed * size, component)
  ) {
    fail(dataMessage);
  }
}

function attributeType(name: string): readonly string[] {
  if (name === 'TEXCOORD_0') return ['VEC2'];
  if (name === 'COLOR_0') return ['VEC3', 'VEC4'];
  return ['VEC3'];
}

/** Per primitive, in order: triangles only, vertex and index totals, and the kept attributes alone. */
function checkPrimitives(manifest: Json): void {
  const accessors = list(manifest.accessors);
  const accessorAt = (index: unknown): Json | undefined => {
    const accessor = isIndex(index, accessors.length) ? accessors[index] : undefined;
    return isObject(accessor) ? accessor : undefined;
  };
  let vertices = 0;
  let indices = 0;
  for (const mesh of objects(manifest.meshes)) {
    for (const primitive of objects(mesh.primitives)) {
      if (!triangleModes.has((primitive.mode ?? 4) as number) || primitive.extensions !== undefined) {
        fail('Only uncompressed triangle meshes are supported.');
      }
      const attributes = isObject(primitive.attributes) ? primitive.attributes : {};
      const count = accessorAt(attributes.POSITION)?.count;
      if (typeof count !== 'number' || count === 0 || (vertices += count) > maxVertices) fail('GLB exceeds the vertex limit.');
      const kept: Json = {};
      for (const name of Object.keys(attributes)) {
        if (!keptAttributes.has(name)) continue;
        const accessor = accessorAt(attributes[name]);
        if (
          !accessor ||
          accessor.count !== count ||
          !attributeType(name).includes(accessor.type as string) ||
          !attributeComponentTypes.has(accessor.componentType as number)
        ) {
          fail('Invalid GLB vertex attributes.');
        }
        checkAccessorData(accessor, manifest);
        kept[name] = attributes[name];
      }
      primitive.attributes = kept;
      if (primitive.indices !== undefined) {
        const accessor = accessorAt(primitive.indices);
        if (
          !accessor ||
          accessor.type !== 'SCALAR' ||
          !indexComponentTypes.has(accessor.componentType as number) ||
          (indices += accessor.count as number) > maxIndices
        ) {
          fail('GLB exceeds the face index limit.');
        }
        checkAccessorData(accessor, manifest);
      }
      if (primitive.material !== undefined && !entryAt(manifest.materials, primitive.material)) fail(missingMessage);
    }
  }
}

/**
 * A texture reference reduced to `index` and `scale`, after checking that it names a texture
 * whose image lives in a buffer view of this file, as PNG or JPEG, read with the first UV set
 * and without transforms.
 */
function keptTextureReference(reference: unknown, manifest: Json): Json {
  const textures = list(manifest.textures);
  const images = list(manifest.images);
  if (!isObject(reference) || !isIndex(reference.index, textures.length)) fail(texturesMessage);
  const texture = textures[reference.index];
  const image = isObject(texture) && isIndex(texture.source, images.length) ? images[texture.source] : undefined;
  if (
    !isObject(texture) ||
    texture.extensions !== undefined ||
    !isObject(image) ||
    image.uri !== undefined ||
    !isIndex(image.bufferView, list(manifest.bufferViews).length) ||
    !embeddedImageTypes.has(image.mimeType as string) ||
    !(reference.texCoord === undefined || reference.texCoord === 0) ||
    reference.extensions !== undefined
  ) {
    fail(texturesMessage);
  }
  const kept: Json = { index: reference.index };
  if (reference.scale !== undefined) kept.scale = reference.scale;
  return kept;
}

/** A material with only the fields import uses; extensions (unlit included) and occlusion dropped. */
function keptMaterial(material: Json, manifest: Json): Json {
  const kept: Json = {};
  for (const key of ['name', 'emissiveFactor', 'alphaMode', 'alphaCutoff', 'doubleSided'] as const) {
    if (material[key] !== undefined) kept[key] = material[key];
  }
  const pbr = material.pbrMetallicRoughness;
  if (isObject(pbr)) {
    const keptPbr: Json = {};
    for (const key of ['baseColorFactor', 'metallicFactor', 'roughnessFactor'] as const) {
      if (pbr[key] !== undefined) keptPbr[key] = pbr[key];
    }
    for (const key of ['baseColorTexture', 'metallicRoughnessTexture'] as const) {
      if (pbr[key] !== undefined) keptPbr[key] = keptTextureReference(pbr[key], manifest);
    }
    kept.pbrMetallicRoughness = keptPbr;
  }
  for (const key of ['normalTexture', 'emissiveTexture'] as const) {
    if (material[key] !== undefined) kept[key] = keptTextureReference(material[key], manifest);
  }
  return kept;
}

/** The new file: the manifest padded with spaces, then the input's binary chunk unchanged. */
function writeGlb(manifest: Json, binary: Uint8Array): Uint8Array<ArrayBuffer> {
  const text = new TextEncoder().encode(JSON.stringify(manifest));
  const jsonLength = Math.ceil(text.length / 4) * 4;
  const size = 20 + jsonLength + 8 + binary.length;
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, glbMagic, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, size, true);
  view.setUint32(12, jsonLength, true);
  view.setUint32(16, jsonChunkType, true);
  bytes.fill(0x20, 20, 20 + jsonLength);
  bytes.set(text, 20);
  view.setUint32(20 + jsonLength, binary.length, true);
  view.setUint32(24 + jsonLength, binChunkType, true);
  bytes.set(binary, 28 + jsonLength);
  return bytes;
}

/**
 * Checks a GLB file and returns the reduced copy that the loader reads; throws the sentence of
 * the first failed check.
 */
export function sanitizeGlb(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  const { manifest, binary } = readContainer(bytes);
  checkCounts(manifest);
  checkStatic(manifest);
  checkRequiredExtensions(manifest);
  checkAccessors(manifest);
  checkBufferViews(manifest, binary.length);
  checkHierarchy(manifest);
  checkPrimitives(manifest);
  if (list(manifest.textures).length > maxGlbTextures || list(manifest.images).length > maxGlbTextures) {
    fail('Import supports at most 32 textures.');
  }
  if (manifest.materials !== undefined) manifest.materials = objects(manifest.materials).map((m) => keptMaterial(m, manifest));
  delete manifest.extensions;
  // Node extensions go too: instancing was refused above, and lights are not imported, yet the
  // loader would look their definitions up in the top-level extensions just deleted.
  for (const node of objects(manifest.nodes)) delete node.extensions;
  const used = list(manifest.extensionsUsed).includes('KHR_mesh_quantization') ? ['KHR_mesh_quantization'] : [];
  manifest.extensionsUsed = used;
  manifest.extensionsRequired = [...used];
  return writeGlb(manifest, binary);
}
