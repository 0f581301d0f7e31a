/** The import panel's rules for a chosen file: which files it takes and their default settings. */
import { maxModelFileBytes } from '../scene/limits';
import type { ImportSettings } from '../geometry/importedMesh';

export const wrongFileMessage = 'Choose a GLB, STL or OBJ file under 25 MB.';

const defaults = new Map<string, ImportSettings>([
  ['stl', { format: 'stl', unit: 'mm', up: 'z' }],
  ['obj', { format: 'obj', unit: 'm', up: 'y' }],
  ['glb', { format: 'glb', unit: 'm', up: 'y' }],
]);

/** The default settings for a file the panel takes; throws the panel's sentence for any other. */
export function settingsForFile(name: string, size: number): ImportSettings {
  const extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  const settings = name.includes('.') ? defaults.get(extension) : undefined;
  if (!settings || size > maxModelFileBytes) throw new Error(wrongFileMessage);
  return { ...settings };
}

/** "Spider.stl · 0.1 MB": the size in MiB with one decimal. */
export function fileLine(name: string, size: number): string {
  return `${name} · ${(size / 1024 / 1024).toFixed(1)} MB`;
}
