/** The page's small settings in local storage, each under "pelmox." + its entry name. Never API keys. */
const prefix = 'pelmox.';

function storage(): Storage {
  return globalThis.localStorage;
}

export const appStorage = {
  /** The stored string, or the fallback when the entry is missing or storage is unavailable. */
  get(name: string, fallback = ''): string {
    try {
      return storage().getItem(prefix + name) ?? fallback;
    } catch {
      return fallback;
    }
  },

  /** Stores a non-empty value or removes the entry for an empty one; false when storage throws. */
  set(name: string, value?: string | null): boolean {
    try {
      if (value) storage().setItem(prefix + name, value);
      else storage().removeItem(prefix + name);
      return true;
    } catch {
      return false;
    }
  },
};
