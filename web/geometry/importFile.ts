/**
 * The import worker's work, free of worker plumbing: one model file and its settings in, one
 * validated `ImportedMesh` out.
 */
import type { Object3D } from 'three';
import { maxModelFileBytes } from '../scene/limits';
import { isDisplayUnit } from '../scene/units';
import { decodeEmbeddedImage } from './decodeImage';
import { disposeTree } from './disposeTree';
import { loadGlb } from './glb';
import type { ImageDecoder } from './glbTextures';
import { convertLoadedTree } from './importConversion';
import { validateImportedMesh, type ImportFormat, type ImportSettings, type ImportedMesh, type MeshPrimitive } from './importedMesh';
import { importObj } from './obj';
import { loadStl } from './stl';

const formats: readonly unknown[] = ['glb', 'stl', 'obj'] satisfies ImportFormat[];

export function isImportSettings(value: unknown): value is ImportSettings {
  if (typeof value !== 'object' || value === null) return false;
  const { format, unit, up } = value as Record<string, unknown>;
  return formats.includes(format) && isDisplayUnit(unit) && (up === 'y' || up === 'z');
}

/** The STL and GLB front ends: each checks the raw file, then reads it into a three.js tree. */
async function loadModel(buffer: ArrayBuffer, format: 'stl' | 'glb', decodeImage: ImageDecoder): Promise<Object3D> {
  return format === 'stl' ? loadStl(buffer) : loadGlb(buffer, decodeImage);
}

/** The format's primitives in metres, +Y up. */
async function readPrimitives(buffer: ArrayBuffer, settings: ImportSettings, decodeImage: ImageDecoder): Promise<MeshPrimitive[]> {
  if (settings.format === 'obj') return importObj(buffer, settings);
  const root = await loadModel(buffer, settings.format, decodeImage);
  try {
    return convertLoadedTree(root, settings);
  } finally {
    disposeTree(root);
  }
}

/**
 * Reads one model file into a validated mesh; throws the sentence of the first failed check.
 * Embedded images are decoded by the platform unless another decoder is given.
 */
export async function importFile(
  buffer: ArrayBuffer,
  settings: unknown,
  decodeImage: ImageDecoder = decodeEmbeddedImage,
): Promise<ImportedMesh> {
  if (buffer.byteLength === 0 || buffer.byteLength > maxModelFileBytes) throw new Error('Choose a model under 25 MB.');
  if (!isImportSettings(settings)) throw new Error('Invalid import settings.');
  const primitives = await readPrimitives(buffer, settings, decodeImage);
  return { primitives, triangles: validateImportedMesh({ primitives, triangles: 0 }) };
}
