/** The presentation look that every owner-mode opening on this device starts from. */
import { appStorage } from '../platform/appStorage';
import { sanitizePresentationSettings, type PresentationSettings } from './settings';

const storageName = 'presentation';

/** Stored text to settings; text that does not parse gives the defaults. */
export function parseStoredSettings(text: string): PresentationSettings {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = undefined;
  }
  return sanitizePresentationSettings(value);
}

export function loadStoredSettings(): PresentationSettings {
  return parseStoredSettings(appStorage.get(storageName, '{}'));
}

export function storeSettings(settings: PresentationSettings): void {
  appStorage.set(storageName, JSON.stringify(settings));
}
