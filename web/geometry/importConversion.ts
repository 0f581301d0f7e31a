/**
 * Turns a tree loaded by a format's front end into mesh primitives in metres, +Y up: every mesh
 * baked through the chosen unit, up axis and its own world transform.
 */
import {
  BufferAttribute,
  BufferGeometry,
  Matrix4,
  type Color,
  type InterleavedBufferAttribute,
  type Material,
  type Mesh,
  type Object3D,
  type Texture,
  type Vector2,
} from 'three';
import { maxAssetTriangles } from '../scene/limits';
import { UnitTable } from '../scene/units';
import { flipWinding } from './exportGeometry';
import {
  checkTriangleElements,
  maxMeshPrimitives,
  textureSlots,
  type ImportSettings,
  type MaterialRecord,
  type MeshPrimitive,
  type TextureRecord,
  type TextureSlot,
  type WrapMode,
} from './importedMesh';

type Attribute = BufferAttribute | InterleavedBufferAttribute;

/** Scale by the source unit, then (for a Z-up source) turn −90° about X: +Z becomes +Y, +Y becomes −Z. */
export function importBaseTransform(settings: Pick<ImportSettings, 'unit' | 'up'>): Matrix4 {
  const s = UnitTable[settings.unit];
  return settings.up === 'z'
    ? new Matrix4().set(s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1)
    : new Matrix4().makeScale(s, s, s);
}

/** A plain float copy of any attribute (interleaved and normalised integer data read as floats). */
function floatArray(attribute: Attribute): Float32Array {
  const { count, itemSize } = attribute;
  const values = new Float32Array(count * itemSize);
  for (let i = 0; i < count; i += 1) {
    for (let c = 0; c < itemSize; c += 1) values[i * itemSize + c] = attribute.getComponent(i, c);
  }
  return values;
}

/**
 * An owned copy of a loaded geometry with float attributes, so that baking a transform never
 * rounds into quantised source arrays.
 */
function floatGeometry(source: BufferGeometry): BufferGeometry {
  const geometry = new BufferGeometry();
  for (const name of ['position', 'normal', 'uv', 'color'] as const) {
    const attribute = source.getAttribute(name) as Attribute | undefined;
    if (attribute) geometry.setAttribute(name, new BufferAttribute(floatArray(attribute), attribute.itemSize));
  }
  const index = source.getIndex();
  if (index) geometry.setIndex(new BufferAttribute(Uint32Array.from({ length: index.count }, (_, i) => index.getX(i)), 1));
  for (const group of source.groups) geometry.addGroup(group.start, group.count, group.materialIndex ?? 0);
  return geometry;
}

const hex = (colour: Color) => `#${colour.getHexString()}`;

function wrapMode(value: number): WrapMode {
  return value === 1001 || value === 1002 ? value : 1000;
}

/** Colour data; the other slots hold linear data maps. */
const isColourSlot = (slot: TextureSlot) => slot === 'map' || slot === 'emissiveMap';

/**
 * The decoded pixels of a loaded texture; anything but 8-bit bytes is refused. Its colour space
 * follows the slot, not the texture: one texture object may serve as colour in one material and
 * as data in another.
 */
function textureRecord(texture: Texture, slot: TextureSlot): TextureRecord {
  const image = texture.image as { data?: unknown; width?: number; height?: number } | undefined;
  const data = image?.data;
  if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray)) {
    throw new Error('Texture pixels were not decoded safely.');
  }
  return {
    // A view, not a copy: one decoded image used by several slots stays one buffer.
    pixels: data instanceof Uint8Array ? data : new Uint8Array(data.buffer, data.byteOffset, data.byteLength),
    width: image?.width ?? 0,
    height: image?.height ?? 0,
    wrapS: wrapMode(texture.wrapS),
    wrapT: wrapMode(texture.wrapT),
    srgb: isColourSlot(slot),
  };
}

export type LoadedMaterial = Material & {
  color?: Color;
  emissive?: Color;
  metalness?: number;
  roughness?: number;
  normalScale?: Vector2;
} & Partial<Record<(typeof textureSlots)[number], Texture | null>>;

/** The common rule for a loaded material; the front ends choose the loaded materials so that it yields theirs. */
export function materialRecord(material: LoadedMaterial): MaterialRecord {
  const record: MaterialRecord = {
    color: material.color ? hex(material.color) : '#b0b4bb',
    metalness: material.metalness ?? 0.1,
    roughness: material.roughness ?? 0.6,
    opacity: material.opacity ?? 1,
    side: material.side as 0 | 1 | 2,
    emissive: material.emissive ? hex(material.emissive) : '#000000',
    alphaTest: material.alphaTest,
  };
  if (material.normalScale) record.normalScale = [material.normalScale.x, material.normalScale.y];
  const maps: NonNullable<MaterialRecord['maps']> = {};
  let hasMaps = false;
  for (const slot of textureSlots) {
    const texture = material[slot];
    if (!texture) continue;
    maps[slot] = textureRecord(texture, slot);
    hasMaps = true;
  }
  if (hasMaps) record.maps = maps;
  return record;
}

function primitiveOf(mesh: Mesh, geometry: BufferGeometry): MeshPrimitive {
  const array = (name: string) => (geometry.getAttribute(name) as BufferAttribute | undefined)?.array as Float32Array | undefined;
  const colors = geometry.getAttribute('color') as BufferAttribute | undefined;
  const index = geometry.getIndex();
  const materials = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
  return {
    positions: array('position') as Float32Array,
    normals: array('normal') as Float32Array,
    ...(array('uv') ? { uv: array('uv') } : {}),
    ...(colors ? { colors: colors.array as Float32Array, colorSize: colors.itemSize as 3 | 4 } : {}),
    ...(index ? { indices: index.array as Uint32Array } : {}),
    groups: geometry.groups.map((group) => ({ start: group.start, count: group.count, materialIndex: group.materialIndex ?? 0 })),
    materials: materials.map((material) => materialRecord(material as LoadedMaterial)),
  };
}

/** The meshes and triangles met so far while a file's meshes are converted; each limit ends the import. */
export class MeshBudget {
  private meshes = 0;
  private triangles = 0;

  /** Counts one more mesh of `triangles` triangles, or throws the sentence of the limit it passes. */
  add(triangles: number): void {
    if (this.meshes === maxMeshPrimitives) throw new Error('Import supports at most 128 meshes.');
    this.meshes += 1;
    this.triangles += triangles;
    if (this.triangles > maxAssetTriangles) throw new Error('Import exceeds 150,000 triangles including mesh instances.');
  }
}

/**
 * One primitive per mesh of the tree, in pre-order, in metres with +Y up. Lines and points are
 * refused; the mesh limit and the triangle limit (counted per mesh instance) end the walk early.
 */
export function convertLoadedTree(root: Object3D, settings: Pick<ImportSettings, 'unit' | 'up'>): MeshPrimitive[] {
  root.updateMatrixWorld(true);
  const base = importBaseTransform(settings);
  const primitives: MeshPrimitive[] = [];
  const budget = new MeshBudget();
  root.traverse((object) => {
    if ((object as { isLine?: boolean }).isLine || (object as { isPoints?: boolean }).isPoints) {
      throw new Error('Only triangle meshes are supported; remove lines and points first.');
    }
    const mesh = object as Mesh;
    if (!mesh.isMesh || !mesh.geometry?.isBufferGeometry) return;
    budget.add((mesh.geometry.getIndex()?.count ?? mesh.geometry.getAttribute('position')?.count ?? 0) / 3);

    const transform = base.clone().multiply(mesh.matrixWorld);
    const geometry = floatGeometry(mesh.geometry);
    checkTriangleElements(geometry.getIndex()?.array as Uint32Array | undefined, geometry.getAttribute('position')?.count ?? 0);
    geometry.applyMatrix4(transform);
    if (transform.determinant() < 0) flipWinding(geometry);
    if (!geometry.getAttribute('normal')) geometry.computeVertexNormals();
    primitives.push(primitiveOf(mesh, geometry));
    geometry.dispose();
  });
  return primitives;
}
