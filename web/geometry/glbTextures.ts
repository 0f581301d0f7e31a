/**
 * Embedded textures of an imported GLB, decoded to RGBA bytes under fixed pixel budgets: each
 * image's size is read from its header and checked before anything is decoded, and large images
 * are decoded straight to a reduced size.
 */
import {
  ClampToEdgeWrapping,
  DataTexture,
  LinearFilter,
  LinearMipmapLinearFilter,
  MirroredRepeatWrapping,
  RepeatWrapping,
  RGBAFormat,
  UnsignedByteType,
  type Texture,
  type Wrapping,
} from 'three';
import type { GLTFLoaderPlugin, GLTFParser } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { textureBudgetBytes } from '../scene/limits';
import { sniffImageSize } from './imageSize';

/** Decodes an embedded PNG or JPEG to `width` × `height` RGBA bytes, first row first. */
export type ImageDecoder = (bytes: Uint8Array, type: string, width: number, height: number) => Promise<Uint8Array>;

const embeddedTexturesName = 'PELMOX_embedded_textures';

const maxSourceSide = 8192;
const maxSourcePixels = 32_000_000;
const maxFileSourcePixels = 64_000_000;
/** Decoded pixels shared out among the file's textures: 32 MiB of RGBA. */
const decodedPixelShare = 8_388_608;
const maxDecodedSide = 2048;

type Json = Record<string, unknown>;

/** The decoded size of a `width` × `height` image in a file of `textureCount` textures. */
export function decodedTextureSize(width: number, height: number, textureCount: number): [number, number] {
  const cap = Math.min(maxDecodedSide, Math.floor(Math.sqrt(decodedPixelShare / Math.max(1, textureCount))));
  const longer = Math.max(width, height);
  if (longer <= cap) return [width, height];
  // ⌊side × cap / longer⌋ in integers, so that the longer side comes out at exactly the cap.
  return [Math.max(1, Math.floor((width * cap) / longer)), Math.max(1, Math.floor((height * cap) / longer))];
}

const gltfWrapping = new Map<unknown, Wrapping>([
  [10497, RepeatWrapping],
  [33071, ClampToEdgeWrapping],
  [33648, MirroredRepeatWrapping],
]);

const entry = (list: unknown, index: unknown): Json => {
  const item = Array.isArray(list) && Number.isInteger(index) ? (list[index as number] as unknown) : undefined;
  return typeof item === 'object' && item !== null ? (item as Json) : {};
};

/**
 * The loader plugin for one import over the checked GLB bytes that the loader reads. Budgets run
 * over every texture the loader requests, in request order; each texture index is decoded once,
 * however many materials use it.
 */
export function embeddedTexturesPlugin(glb: Uint8Array, decode: ImageDecoder): (parser: GLTFParser) => GLTFLoaderPlugin {
  const binaryStart = 28 + new DataView(glb.buffer, glb.byteOffset, glb.byteLength).getUint32(12, true);
  let sourcePixels = 0;
  let decodedBytes = 0;
  const requested = new Map<number, Promise<Texture>>();

  // Async, yet every check runs before the first await, so that the budgets follow request order.
  async function load(manifest: Json, index: number): Promise<Texture> {
    const texture = entry(manifest.textures, index);
    const image = entry(manifest.images, texture.source);
    const view = entry(manifest.bufferViews, image.bufferView);
    const start = binaryStart + ((view.byteOffset as number | undefined) ?? 0);
    const bytes = glb.subarray(start, start + (view.byteLength as number));
    const type = image.mimeType as string;
    const [width, height] = sniffImageSize(bytes, type);
    if (width === 0 || height === 0 || width > maxSourceSide || height > maxSourceSide || width * height > maxSourcePixels) {
      throw new Error('Texture dimensions exceed the safe import limit.');
    }
    sourcePixels += width * height;
    if (sourcePixels > maxFileSourcePixels) {
      throw new Error('Source textures exceed the safe decoding budget. Reduce texture resolution first.');
    }
    const [w, h] = decodedTextureSize(width, height, Array.isArray(manifest.textures) ? manifest.textures.length : 0);
    decodedBytes += w * h * 4;
    if (decodedBytes > textureBudgetBytes) {
      throw new Error('Decoded textures exceed 32 MB. Reduce texture count or resolution first.');
    }
    const result = new DataTexture(await decode(bytes, type, w, h), w, h, RGBAFormat, UnsignedByteType);
    const sampler = entry(manifest.samplers, texture.sampler);
    result.wrapS = gltfWrapping.get(sampler.wrapS) ?? RepeatWrapping;
    result.wrapT = gltfWrapping.get(sampler.wrapT) ?? RepeatWrapping;
    // The file's own filters are ignored.
    result.magFilter = LinearFilter;
    result.minFilter = LinearMipmapLinearFilter;
    result.generateMipmaps = true;
    result.flipY = false;
    result.needsUpdate = true;
    return result;
  }

  return (parser) => ({
    name: embeddedTexturesName,
    loadTexture(index: number) {
      let texture = requested.get(index);
      if (!texture) {
        texture = load(parser.json as Json, index);
        requested.set(index, texture);
      }
      return texture;
    },
  });
}
