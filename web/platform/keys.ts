import type { HostInvoke } from './hostGlobals';
import { hostInvoke, isNative } from './native';
import { ownField } from './json';

export const browserKeysMessage =
  'Browser keys are kept only in memory. Use the native app for OS-protected storage.';
export const keySavedNotice = 'Key saved in OS-protected storage.';
export const keyRemovedNotice = 'Saved key removed.';

/** Reads and writes the page's keys: provider ids and mesh-service ids. */
export interface KeyStore {
  /** The saved key, or the empty text when none is saved. */
  get(name: string): Promise<string>;
  /** Saves a non-empty key; an empty one removes the saved key. */
  set(name: string, value: string): Promise<void>;
}

const itemKey = (name: string) => `pelmox.${name}`;

/** The host's OS-protected key store; a failing command rejects with the host's message. */
export function hostKeyStore(invoke: HostInvoke): KeyStore {
  return {
    async get(name) {
      const reply = await invoke('plugin:sealed-coffret|get_item', { key: itemKey(name), requireAuth: null });
      const value = ownField(reply, 'value');
      return typeof value === 'string' ? value : '';
    },
    async set(name, value) {
      if (value === '') {
        await invoke('plugin:sealed-coffret|delete_item', { key: itemKey(name), requireAuth: null });
      } else {
        await invoke('plugin:sealed-coffret|set_item', { key: itemKey(name), value, requireAuth: null });
      }
    },
  };
}

/** A browser keeps keys in memory only: nothing is saved, so nothing can be read back. */
export const browserKeyStore: KeyStore = {
  get: async () => '',
  set: async () => {
    throw new Error(browserKeysMessage);
  },
};

function currentKeyStore(): KeyStore {
  return isNative ? hostKeyStore(hostInvoke()) : browserKeyStore;
}

export async function getKey(name: string): Promise<string> {
  return currentKeyStore().get(name);
}

export async function setKey(name: string, value: string): Promise<void> {
  return currentKeyStore().set(name, value);
}
