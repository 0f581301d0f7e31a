/**
 * The built tree's way from the build worker to the page: the three.js JSON object format,
 * with vertex attributes, indices and texture pixels kept as typed arrays so that their
 * buffers can be transferred. Written out as plain number lists, a textured model of a few
 * tens of megabytes takes seconds to serialise in the worker and freezes the page while it
 * is parsed.
 */
import { ObjectLoader, type BufferAttribute, type BufferGeometry, type Mesh, type Object3D, type TextureSource } from 'three';
import type { BuiltModel } from './build';
import { materialTextures, meshMaterials } from './disposeTree';

type TypedArray = Float32Array | Uint32Array | Uint16Array | Uint8Array;

/** A built tree in the three.js JSON object format (version 4.7), arrays as typed arrays. */
export interface ModelJson {
  metadata: { version: number; type: 'Object'; generator: string };
  geometries: unknown[];
  materials: unknown[];
  textures: unknown[];
  images: unknown[];
  object: unknown;
}

/** The libraries that three.js's own serialisation fills, keyed by three's generated UUIDs. */
interface SerialisationLibrary {
  geometries: Record<string, unknown>;
  materials: Record<string, unknown>;
  textures: Record<string, unknown>;
  images: Record<string, unknown>;
  shapes: Record<string, unknown>;
  skeletons: Record<string, unknown>;
  animations: Record<string, unknown>;
  nodes: Record<string, unknown>;
}

class Transfers {
  readonly buffers = new Set<ArrayBuffer>();

  /** Passes the array through and notes its buffer (a shared memory buffer cannot move). */
  send<T extends TypedArray>(array: T): T {
    if (array.buffer instanceof ArrayBuffer) this.buffers.add(array.buffer);
    return array;
  }
}

function attributeJson(attribute: BufferAttribute, transfers: Transfers) {
  const array = attribute.array as TypedArray;
  return { itemSize: attribute.itemSize, type: array.constructor.name, array: transfers.send(array), normalized: attribute.normalized };
}

/**
 * A geometry as data, never as generator parameters, so the page takes the arrays as they
 * are instead of running the generators again on its own thread.
 */
function geometryJson(geometry: BufferGeometry, transfers: Transfers) {
  const attributes: Record<string, unknown> = {};
  for (const [name, attribute] of Object.entries(geometry.attributes)) {
    attributes[name] = attributeJson(attribute as BufferAttribute, transfers);
  }
  const data: Record<string, unknown> = { attributes };
  if (geometry.index) {
    const array = geometry.index.array as TypedArray;
    data.index = { type: array.constructor.name, array: transfers.send(array) };
  }
  if (geometry.groups.length > 0) data.groups = geometry.groups.map((group) => ({ ...group }));
  return { uuid: geometry.uuid, type: 'BufferGeometry', data };
}

/** The pixels of a data texture's image; other images are left to three.js. */
function imageJson(source: TextureSource<unknown>, transfers: Transfers) {
  const image = source.data as { data?: unknown; width?: number; height?: number } | null;
  if (!(image?.data instanceof Uint8Array)) return undefined;
  return {
    uuid: source.uuid,
    url: { data: transfers.send(image.data), width: image.width, height: image.height, type: 'Uint8Array' },
  };
}

/** Library entries in insertion order, without the per-entry metadata three.js adds. */
function entries(library: Record<string, unknown>): unknown[] {
  return Object.values(library).map((entry) => {
    const { metadata: _metadata, ...rest } = entry as Record<string, unknown>;
    return rest;
  });
}

/**
 * Serialises a built tree for the page. The transfer list holds every buffer the JSON
 * refers to, each once; after posting with it the tree's arrays are gone from this side.
 */
export function serializeModel(root: BuiltModel): { model: ModelJson; transfer: ArrayBuffer[] } {
  const library: SerialisationLibrary = {
    geometries: {},
    materials: {},
    textures: {},
    images: {},
    shapes: {},
    skeletons: {},
    animations: {},
    nodes: {},
  };
  const transfers = new Transfers();
  root.updateMatrixWorld(true);
  // Entries placed in the library first are what three.js's serialisation then refers to.
  root.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    library.geometries[mesh.geometry.uuid] ??= geometryJson(mesh.geometry, transfers);
    for (const material of meshMaterials(mesh)) {
      for (const texture of materialTextures(material)) {
        const image = library.images[texture.source.uuid] ?? imageJson(texture.source, transfers);
        if (image) library.images[texture.source.uuid] = image;
      }
    }
  });
  const { object } = root.toJSON(library as never) as unknown as { object: unknown };
  return {
    model: {
      metadata: { version: 4.7, type: 'Object', generator: 'Object3D.toJSON' },
      geometries: entries(library.geometries),
      materials: entries(library.materials),
      textures: entries(library.textures),
      images: entries(library.images),
      object,
    },
    transfer: [...transfers.buffers],
  };
}

/** Re-creates a serialised tree; its objects' position, rotation and scale come from their matrices. */
export function parseModel(model: ModelJson): BuiltModel {
  return new ObjectLoader().parse(model as never) as BuiltModel;
}
