/**
 * Opening the GLB of a viewer snapshot for display. A snapshot comes from anyone, so the file
 * must be a self-contained, static GLB 2.0: its container and manifest are checked before the
 * glTF loader sees it, and the loader may fetch nothing but the object URLs it makes itself for
 * embedded images.
 */
import { Group, LoadingManager, type Object3D } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { disposeTree } from '../geometry/disposeTree';

export const snapshotGlbMessages = {
  container: 'Choose a valid GLB 2.0 file.',
  manifest: 'Invalid or oversized GLB manifest.',
  version: 'Only GLB 2.0 is supported.',
  binary: 'GLB must embed its geometry buffer.',
  buffers: 'External or invalid geometry buffers are not supported. Export a self-contained GLB.',
  static: 'Export a static mesh first; animation, rigs, morphs and GPU instances are not imported.',
  textures:
    'Textures must use embedded PNG/JPEG images and the first UV set. Export a self-contained GLB without texture transforms.',
  external: 'External resources cannot be loaded during import.',
} as const;

const glbMagic = 0x46546c67;
const jsonChunk = 0x4e4f534a;
const binChunk = 0x004e4942;
const maxManifestBytes = 2_000_000;
const allowedRequiredExtensions = new Set(['KHR_mesh_quantization', 'KHR_materials_unlit']);

type Json = Record<string, unknown>;

function records(value: unknown): Json[] {
  return Array.isArray(value) ? value.map((item) => (typeof item === 'object' && item !== null ? (item as Json) : {})) : [];
}

function isStatic(manifest: Json): boolean {
  if (records(manifest.animations).length > 0 || records(manifest.skins).length > 0) return false;
  for (const node of records(manifest.nodes)) {
    const extensions = typeof node.extensions === 'object' && node.extensions !== null ? node.extensions : {};
    if (node.skin !== undefined || Object.hasOwn(extensions, 'EXT_mesh_gpu_instancing')) return false;
  }
  return records(manifest.meshes).every((mesh) => records(mesh.primitives).every((primitive) => primitive.targets === undefined));
}

/**
 * Throws the sentence of the first failed check: a GLB 2.0 container whose one buffer is its
 * own binary chunk, without animation, rigs, morphs or instancing, without unsupported required
 * extensions, and whose images all live inside the file.
 */
export function checkSnapshotGlb(bytes: Uint8Array): void {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const size = bytes.byteLength;
  if (size < 20 || view.getUint32(0, true) !== glbMagic || view.getUint32(4, true) !== 2 || view.getUint32(8, true) !== size) {
    throw new Error(snapshotGlbMessages.container);
  }
  const manifestBytes = view.getUint32(12, true);
  if (view.getUint32(16, true) !== jsonChunk || manifestBytes > maxManifestBytes || 20 + manifestBytes > size) {
    throw new Error(snapshotGlbMessages.manifest);
  }
  const parsed: unknown = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + manifestBytes)));
  const manifest: Json = typeof parsed === 'object' && parsed !== null ? (parsed as Json) : {};
  const asset = records([manifest.asset])[0]!;
  if (typeof asset.version !== 'string' || !asset.version.startsWith('2.')) throw new Error(snapshotGlbMessages.version);
  const binStart = 20 + manifestBytes;
  if (size - binStart < 8 || view.getUint32(binStart + 4, true) !== binChunk) throw new Error(snapshotGlbMessages.binary);
  const binBytes = view.getUint32(binStart, true);
  const buffers = records(manifest.buffers);
  const byteLength = buffers[0]?.byteLength;
  if (
    binStart + 8 + binBytes !== size ||
    buffers.length !== 1 ||
    buffers[0]!.uri !== undefined ||
    typeof byteLength !== 'number' ||
    !Number.isSafeInteger(byteLength) ||
    byteLength > binBytes
  ) {
    throw new Error(snapshotGlbMessages.buffers);
  }
  if (!isStatic(manifest)) throw new Error(snapshotGlbMessages.static);
  for (const name of Array.isArray(manifest.extensionsRequired) ? manifest.extensionsRequired : []) {
    if (!allowedRequiredExtensions.has(String(name))) {
      throw new Error(`Unsupported GLB extension: ${String(name)}. Export an uncompressed static GLB.`);
    }
  }
  if (records(manifest.images).some((image) => image.uri !== undefined || image.bufferView === undefined)) {
    throw new Error(snapshotGlbMessages.textures);
  }
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('Aborted', 'AbortError');
}

/** The default scene of a snapshot's GLB as a three.js tree; the caller owns and frees it. */
export async function loadSnapshotGlb(model: Blob, signal?: AbortSignal): Promise<Object3D> {
  const buffer = await model.arrayBuffer();
  if (signal?.aborted) throw abortReason(signal);
  checkSnapshotGlb(new Uint8Array(buffer));
  const manager = new LoadingManager();
  manager.setURLModifier((url) => {
    // Embedded images reach the image decoder through object URLs that the loader makes.
    if (url.startsWith('blob:')) return url;
    throw new Error(snapshotGlbMessages.external);
  });
  const gltf = await new GLTFLoader(manager).parseAsync(buffer, '');
  const root: Object3D = gltf.scene ?? new Group();
  if (signal?.aborted) {
    disposeTree(root);
    throw abortReason(signal);
  }
  return root;
}
