/**
 * The import worker's work, free of worker plumbing: one model file and its settings in, one
 * validated `ImportedMesh` out.
 */
import type { Object3D } from 'three';
import { maxModelFileBytes } from '../scene/limits';
import { isDisplayUnit } from '../scene/units';
import { disposeTree } from './disposeTree';
import { convertLoadedTree } from './importConversion';
import { validateImportedMesh, type ImportFormat, type ImportSettings, type ImportedMesh } from './importedMesh';
import { loadObj } from './obj';
import { loadStl } from './stl';

const formats: readonly unknown[] = ['glb', 'stl', 'obj'] satisfies ImportFormat[];

export function isImportSettings(value: unknown): value is ImportSettings {
  if (typeof value !== 'object' || value === null) return false;
  const { format, unit, up } = value as Record<string, unknown>;
  return formats.includes(format) && isDisplayUnit(unit) && (up === 'y' || up === 'z');
}

/** The format's front end: checks the raw file, then reads it into a three.js tree. */
async function loadModel(buffer: ArrayBuffer, format: ImportFormat): Promise<Object3D> {
  switch (format) {
    case 'stl':
      return loadStl(buffer);
    case 'obj':
      return loadObj(buffer);
    case 'glb':
      throw new Error('GLB import is not available in this version yet. Export the model as STL or OBJ.');
  }
}

/** Reads one model file into a validated mesh; throws the sentence of the first failed check. */
export async function importFile(buffer: ArrayBuffer, settings: unknown): Promise<ImportedMesh> {
  if (buffer.byteLength === 0 || buffer.byteLength > maxModelFileBytes) throw new Error('Choose a model under 25 MB.');
  if (!isImportSettings(settings)) throw new Error('Invalid import settings.');
  const root = await loadModel(buffer, settings.format);
  try {
    const primitives = convertLoadedTree(root, settings);
    return { primitives, triangles: validateImportedMesh({ primitives, triangles: 0 }) };
  } finally {
    disposeTree(root);
  }
}
