import type { ImportSettings } from './importedMesh';

/** Compact JSON of the settings, keys always in the order `format`, `unit`, `up`. */
export function settingsJson(settings: ImportSettings): string {
  return JSON.stringify({ format: settings.format, unit: settings.unit, up: settings.up });
}

/** A GLB is always read as metres with +Y up, whatever the caller chose. */
export function effectiveSettings(settings: ImportSettings): ImportSettings {
  return settings.format === 'glb' ? { format: 'glb', unit: 'm', up: 'y' } : { format: settings.format, unit: settings.unit, up: settings.up };
}

/**
 * The asset id: lower-case hex SHA-256 of the settings JSON in UTF-8 immediately followed by
 * the file's bytes, digested once over one buffer. The same file with the same settings always
 * gets the same id; other units or another up axis make another asset.
 */
export async function assetId(settings: ImportSettings, bytes: Uint8Array): Promise<string> {
  const prefix = new TextEncoder().encode(settingsJson(settings));
  const message = new Uint8Array(prefix.length + bytes.length);
  message.set(prefix, 0);
  message.set(bytes, prefix.length);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', message));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
