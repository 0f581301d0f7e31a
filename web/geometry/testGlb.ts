/** Small GLB files for import tests: written byte by byte, or exported from a three.js scene. */
import type { Object3D } from 'three';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';

export type Manifest = Record<string, unknown>;

const padded = (length: number) => Math.ceil(length / 4) * 4;

/** A GLB 2.0 container of `manifest` and `binary`; `byteLength` of the one buffer is filled in when absent. */
export function glbFile(manifest: Manifest, binary: Uint8Array = new Uint8Array(0)): Uint8Array<ArrayBuffer> {
  const text = new TextEncoder().encode(JSON.stringify(manifest));
  const jsonLength = padded(text.length);
  const binLength = padded(binary.length);
  const bytes = new Uint8Array(28 + jsonLength + binLength);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, bytes.length, true);
  view.setUint32(12, jsonLength, true);
  view.setUint32(16, 0x4e4f534a, true);
  bytes.fill(0x20, 20, 20 + jsonLength);
  bytes.set(text, 20);
  view.setUint32(20 + jsonLength, binLength, true);
  view.setUint32(24 + jsonLength, 0x004e4942, true);
  bytes.set(binary, 28 + jsonLength);
  return bytes;
}

/** The parts one after another, each at a multiple of 4 bytes, and a buffer view of each. */
function packed(parts: readonly Uint8Array[]): { binary: Uint8Array; bufferViews: Manifest[] } {
  const bufferViews: Manifest[] = [];
  let offset = 0;
  for (const part of parts) {
    bufferViews.push({ buffer: 0, byteOffset: offset, byteLength: part.length });
    offset += padded(part.length);
  }
  const binary = new Uint8Array(offset);
  parts.forEach((part, i) => binary.set(part, bufferViews[i]!.byteOffset as number));
  return { binary, bufferViews };
}

/** A GLB of one mesh of `primitives` on one node, `parts` packed into its buffer, one buffer view each, with the rest of `manifest`. */
function oneMeshGlb(parts: readonly Uint8Array[], primitives: Manifest[], manifest: Manifest): Uint8Array<ArrayBuffer> {
  const { binary, bufferViews } = packed(parts);
  return glbFile(
    {
      asset: { version: '2.0' },
      scene: 0,
      scenes: [{ nodes: [0] }],
      nodes: [{ mesh: 0 }],
      meshes: [{ primitives }],
      ...manifest,
      bufferViews,
      buffers: [{ byteLength: binary.length }],
    },
    binary,
  );
}

/** The manifest of a GLB file. */
export function glbManifest(bytes: Uint8Array): Manifest {
  const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(12, true);
  return JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + length))) as Manifest;
}

/** A PNG signature and header chunk of that size: enough for its size to be read, not to decode. */
export function pngHeader(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  const view = new DataView(bytes.buffer);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

export interface TestTexture {
  /** An encoded image; `pngHeader` serves where no real decoding happens. */
  image: Uint8Array;
  mimeType?: string;
  /** The glTF wrap mode of its sampler. */
  wrap?: number;
}

export interface TriangleGlbOptions {
  textures?: TestTexture[];
  /** The materials (one without); the primitive uses material 0. */
  materials?: Manifest[];
  /** Changes the manifest before it is written (to break a file on purpose). */
  edit?: (manifest: Manifest) => void;
}

/**
 * A GLB of one triangle in the XY plane, counter-clockwise seen from +Z, with texture
 * coordinates, and the given embedded textures (each on its own image and sampler).
 */
export function triangleGlb(options: TriangleGlbOptions = {}): Uint8Array<ArrayBuffer> {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  const uv = new Float32Array([0, 0, 1, 0, 0, 1]);
  const parts: Uint8Array[] = [new Uint8Array(positions.buffer), new Uint8Array(uv.buffer)];
  const textures = options.textures ?? [];
  for (const texture of textures) parts.push(texture.image);
  const { binary, bufferViews } = packed(parts);
  const manifest: Manifest = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, ...(options.materials ? { material: 0 } : {}) }] }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5126, count: 3, type: 'VEC2' },
    ],
    bufferViews,
    buffers: [{ byteLength: binary.length }],
  };
  if (options.materials) manifest.materials = options.materials;
  if (textures.length > 0) {
    manifest.images = textures.map((texture, i) => ({ bufferView: i + 2, mimeType: texture.mimeType ?? 'image/png' }));
    manifest.samplers = textures.map((texture) => (texture.wrap === undefined ? {} : { wrapS: texture.wrap, wrapT: texture.wrap }));
    manifest.textures = textures.map((_, i) => ({ source: i, sampler: i }));
  }
  options.edit?.(manifest);
  return glbFile(manifest, binary);
}

/**
 * A GLB of a flat 1 m grid of `cells` × `cells` squares in the XY plane, facing +Z, with normals
 * and texture coordinates, in two primitives over the same vertices: the lower half of the rows
 * with a material whose base colour is `image` (a PNG), the upper half with a plain one. Its
 * inside can be simplified while the borders stay.
 */
export function texturedGridGlb(image: Uint8Array, cells = 8): Uint8Array<ArrayBuffer> {
  const side = cells + 1;
  const positions = new Float32Array(side * side * 3);
  const normals = new Float32Array(side * side * 3);
  const uv = new Float32Array(side * side * 2);
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      const v = y * side + x;
      positions.set([x / cells, y / cells, 0], v * 3);
      normals.set([0, 0, 1], v * 3);
      uv.set([x / cells, 1 - y / cells], v * 2);
    }
  }
  const rows = (from: number, to: number) => {
    const indices: number[] = [];
    for (let y = from; y < to; y += 1) {
      for (let x = 0; x < cells; x += 1) {
        const a = y * side + x;
        indices.push(a, a + 1, a + side + 1, a, a + side + 1, a + side);
      }
    }
    return new Uint16Array(indices);
  };
  const half = Math.floor(cells / 2);
  const parts: Uint8Array[] = [positions, normals, uv, rows(0, half), rows(half, cells)].map(
    (array) => new Uint8Array(array.buffer, array.byteOffset, array.byteLength),
  );
  parts.push(image);
  const triangles = (from: number, to: number) => (to - from) * cells * 6;
  return oneMeshGlb(
    parts,
    [
      { attributes: { POSITION: 0, NORMAL: 1, TEXCOORD_0: 2 }, indices: 3, material: 0 },
      { attributes: { POSITION: 0, NORMAL: 1, TEXCOORD_0: 2 }, indices: 4, material: 1 },
    ],
    {
      accessors: [
        { bufferView: 0, componentType: 5126, count: side * side, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] },
        { bufferView: 1, componentType: 5126, count: side * side, type: 'VEC3' },
        { bufferView: 2, componentType: 5126, count: side * side, type: 'VEC2' },
        { bufferView: 3, componentType: 5123, count: triangles(0, half), type: 'SCALAR' },
        { bufferView: 4, componentType: 5123, count: triangles(half, cells), type: 'SCALAR' },
      ],
      materials: [
        { pbrMetallicRoughness: { baseColorTexture: { index: 0 }, metallicFactor: 0, roughnessFactor: 0.8 } },
        { pbrMetallicRoughness: { baseColorFactor: [0.2, 0.5, 0.8, 1], metallicFactor: 0.5, roughnessFactor: 0.4 } },
      ],
      images: [{ bufferView: 5, mimeType: 'image/png' }],
      samplers: [{}],
      textures: [{ source: 0, sampler: 0 }],
    },
  );
}

/** Node has no FileReader; the glTF exporter's binary output needs the array buffer reading of one. */
class BlobReader {
  result: ArrayBuffer | null = null;
  onloadend: (() => void) | null = null;
  readAsArrayBuffer(blob: Blob): void {
    void blob.arrayBuffer().then((buffer) => {
      this.result = buffer;
      this.onloadend?.();
    });
  }
}

/** Gives Node the FileReader that the glTF exporter's binary output needs, unless it has one. */
export function provideFileReader(): void {
  const global = globalThis as { FileReader?: unknown };
  global.FileReader ??= BlobReader;
}

/** A scene exported by three.js's glTF exporter as a GLB (without textures in Node). */
export async function exportGlb(scene: Object3D): Promise<Uint8Array<ArrayBuffer>> {
  provideFileReader();
  return new Uint8Array((await new GLTFExporter().parseAsync(scene, { binary: true })) as ArrayBuffer);
}

export interface IndexedGlbOptions {
  /** The index values, written with `componentType` (5121, 5123 or 5125); none for a primitive without an index. */
  indices?: number[];
  componentType: 5121 | 5123 | 5125;
  /** 4 triangles, 5 strip, 6 fan. */
  mode?: 4 | 5 | 6;
  /** Gives the vertices +Z normals; without them the import computes its own. */
  normals?: boolean;
}

/** A GLB of one primitive over the four corners of the unit square in the XY plane, with the given index. */
export function indexedGlb({ indices = [], componentType, mode = 4, normals = false }: IndexedGlbOptions): Uint8Array<ArrayBuffer> {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0]);
  const normalValues = new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1]);
  const index = { 5121: Uint8Array, 5123: Uint16Array, 5125: Uint32Array }[componentType].from(indices);
  const parts = [positions, normalValues, index].map((array) => new Uint8Array(array.buffer, array.byteOffset, array.byteLength));
  const primitive = { attributes: { POSITION: 0, ...(normals ? { NORMAL: 1 } : {}) }, ...(indices.length > 0 ? { indices: 2 } : {}), mode };
  return oneMeshGlb(parts, [primitive], {
    accessors: [
      { bufferView: 0, componentType: 5126, count: 4, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5126, count: 4, type: 'VEC3' },
      { bufferView: 2, componentType, count: indices.length, type: 'SCALAR' },
    ],
  });
}
