/**
 * The one project that older releases kept in the page's settings storage, before the
 * library existed. It is read once at start, imported by the library and then removed.
 */
import { normalizeHistory, type ProjectHistory } from '../history/history';
import type { appStorage } from '../platform/appStorage';

export const legacyProjectEntry = 'project';
/** A longer entry is left alone: reading it could stall the start. */
export const maxLegacyProjectLength = 3_000_000;

export type SettingsStorage = Pick<typeof appStorage, 'get' | 'set'>;

/** The stored legacy history, or null when there is none, it is too long or it does not read as a history. */
export function readLegacyHistory(storage: SettingsStorage): ProjectHistory | null {
  const text = storage.get(legacyProjectEntry);
  if (!text || text.length > maxLegacyProjectLength) return null;
  try {
    return normalizeHistory(JSON.parse(text));
  } catch {
    return null;
  }
}

/** Writing an empty value removes the entry. */
export function removeLegacyHistory(storage: SettingsStorage): void {
  storage.set(legacyProjectEntry, '');
}
