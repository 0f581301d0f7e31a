/** Small GLB and viewer files written byte by byte for tests. */
import { glbFile, type Manifest } from '../geometry/testGlb';

/** Corners of a unit cube's twelve triangles, counter-clockwise seen from outside. */
function cubePositions(): number[] {
  const corners = [
    [0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0],
    [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1],
  ];
  const faces = [
    [0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [3, 7, 6, 2], [0, 4, 7, 3], [1, 2, 6, 5],
  ];
  return faces.flatMap(([a, b, c, d]) => [a!, b!, c!, a!, c!, d!].flatMap((i) => corners[i]!));
}

export interface GlbOptions {
  /** Linear RGBA base colour of the one material. */
  color?: [number, number, number, number];
  /** Changes the manifest before it is written (to break a file on purpose). */
  edit?: (manifest: Manifest) => void;
}

/** A self-contained GLB 2.0 of a unit cube with one coloured material. */
export function cubeGlb(options: GlbOptions = {}): Uint8Array<ArrayBuffer> {
  const positions = new Float32Array(cubePositions());
  const manifest: Manifest = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorFactor: options.color ?? [1, 0.35, 0.08, 1], metallicFactor: 0, roughnessFactor: 0.6 } }],
    accessors: [{ bufferView: 0, componentType: 5126, count: positions.length / 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 1] }],
    bufferViews: [{ buffer: 0, byteLength: positions.byteLength }],
    buffers: [{ byteLength: positions.byteLength }],
  };
  options.edit?.(manifest);
  return glbFile(manifest, new Uint8Array(positions.buffer));
}

/**
 * A viewer file with any metadata text and model, written without the writer's checks;
 * `metaLength` overrides the length field.
 */
export function rawViewerFile(metaText: string, model: Uint8Array, metaLength?: number): Uint8Array<ArrayBuffer> {
  const meta = new TextEncoder().encode(metaText);
  const bytes = new Uint8Array(12 + meta.length + model.length);
  bytes.set(new TextEncoder().encode('PXVIEW1\n'));
  new DataView(bytes.buffer).setUint32(8, metaLength ?? meta.length, true);
  bytes.set(meta, 12);
  bytes.set(model, 12 + meta.length);
  return bytes;
}
