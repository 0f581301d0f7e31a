/** The standard PBR materials of built parts: procedural, boolean results and imported meshes. */
import {
  DataTexture,
  DoubleSide,
  FrontSide,
  LinearFilter,
  LinearMipmapLinearFilter,
  MeshStandardMaterial,
  NoColorSpace,
  RGBAFormat,
  SRGBColorSpace,
  UnsignedByteType,
  type Side,
} from 'three';
import type { NodeType, SceneMaterial } from '../scene/types';
import { textureSlots, type MaterialRecord, type TextureRecord, type TextureSlot } from './importedMesh';

/**
 * One per build: the textures made from each pixel buffer, with the records they were made
 * for (a buffer used under other settings, say as colour and as data, gets one per setting).
 */
export type TextureCache = Map<ArrayBufferLike, Array<{ record: TextureRecord; texture: DataTexture }>>;

export type TextureSlots = Partial<Record<TextureSlot, DataTexture>>;

/** Planes and lathes are open surfaces, seen from both sides. */
const twoSidedTypes: ReadonlySet<NodeType> = new Set(['plane', 'lathe']);

/** The material of a procedural part or a boolean result (the normaliser makes it complete). */
export function partMaterial(material: Partial<SceneMaterial> | undefined, type: NodeType): MeshStandardMaterial {
  const opacity = material?.opacity ?? 1;
  return new MeshStandardMaterial({
    color: material?.color ?? '#b0b4bb',
    metalness: material?.metalness ?? 0.1,
    roughness: material?.roughness ?? 0.6,
    opacity,
    transparent: opacity < 1,
    emissive: material?.emissive ?? '#000000',
    side: twoSidedTypes.has(type) ? DoubleSide : FrontSide,
  });
}

function sameView(a: Uint8Array, b: Uint8Array): boolean {
  return a.buffer === b.buffer && a.byteOffset === b.byteOffset && a.length === b.length;
}

function textureFor(record: TextureRecord, cache: TextureCache): DataTexture {
  const made = cache.get(record.pixels.buffer) ?? [];
  const sameImage = made.filter((entry) => sameView(entry.record.pixels, record.pixels));
  const same = sameImage.find(
    ({ record: other }) => other.srgb === record.srgb && other.wrapS === record.wrapS && other.wrapT === record.wrapT,
  );
  if (same) return same.texture;

  const texture = new DataTexture(record.pixels, record.width, record.height, RGBAFormat, UnsignedByteType);
  // The same pixels under other settings keep one image, so they are sent and uploaded once.
  if (sameImage[0]) texture.source = sameImage[0].texture.source;
  texture.wrapS = record.wrapS;
  texture.wrapT = record.wrapT;
  texture.colorSpace = record.srgb ? SRGBColorSpace : NoColorSpace;
  texture.magFilter = LinearFilter;
  texture.minFilter = LinearMipmapLinearFilter;
  texture.generateMipmaps = true;
  texture.flipY = false;
  texture.needsUpdate = true;
  cache.set(record.pixels.buffer, [...made, { record, texture }]);
  return texture;
}

/** The texture slots of an imported material; a pixel buffer with equal settings gives one texture per build. */
export function makeMaterialTextures(record: MaterialRecord, cache: TextureCache): TextureSlots {
  const slots: TextureSlots = {};
  for (const slot of textureSlots) {
    const map = record.maps?.[slot];
    if (map) slots[slot] = textureFor(map, cache);
  }
  return slots;
}

/**
 * An imported material with the node's own material laid over it field by field; the
 * override reaches every material of every primitive of the node.
 */
export function importedMaterial(
  record: MaterialRecord,
  override: Partial<SceneMaterial> | undefined,
  vertexColors: boolean,
  cache: TextureCache,
): MeshStandardMaterial {
  const material = new MeshStandardMaterial({
    color: record.color,
    metalness: record.metalness,
    roughness: record.roughness,
    opacity: record.opacity,
    side: record.side as Side,
    ...makeMaterialTextures(record, cache),
  });
  if (record.emissive !== undefined) material.emissive.set(record.emissive);
  if (record.alphaTest !== undefined) material.alphaTest = record.alphaTest;
  if (record.normalScale) material.normalScale.set(record.normalScale[0], record.normalScale[1]);

  if (override?.color !== undefined) material.color.set(override.color);
  if (override?.metalness !== undefined) material.metalness = override.metalness;
  if (override?.roughness !== undefined) material.roughness = override.roughness;
  if (override?.opacity !== undefined) material.opacity = override.opacity;
  if (override?.emissive !== undefined) material.emissive.set(override.emissive);
  material.transparent = material.opacity < 1;
  material.vertexColors = vertexColors;
  return material;
}
