import { describe, expect, it } from 'vitest';
import type { HostArgs } from './hostGlobals';
import { browserKeysMessage, browserKeyStore, getKey, hostKeyStore, setKey } from './keys';

function recordingHost(answer: (command: string, args: HostArgs | undefined) => unknown) {
  const calls: Array<[string, HostArgs | undefined]> = [];
  const invoke = async (command: string, args?: HostArgs) => {
    calls.push([command, args]);
    return answer(command, args);
  };
  return { calls, store: hostKeyStore(invoke) };
}

describe('host key store', () => {
  it('reads "pelmox." + name, a missing or odd value reading as the empty key', async () => {
    const values = new Map<unknown, unknown>([
      ['pelmox.openai', { value: 'sk-saved' }],
      ['pelmox.xai', { value: null }],
      ['pelmox.gemini', null],
    ]);
    const host = recordingHost((_command, args) => values.get((args as { key: string }).key));
    expect(await host.store.get('openai')).toBe('sk-saved');
    expect(await host.store.get('xai')).toBe('');
    expect(await host.store.get('gemini')).toBe('');
    expect(host.calls[0]).toEqual(['plugin:sealed-coffret|get_item', { key: 'pelmox.openai', requireAuth: null }]);
  });

  it('saves a key and deletes the item for an empty one', async () => {
    const host = recordingHost(() => null);
    await host.store.set('meshy', 'msy-1');
    await host.store.set('openai', '');
    expect(host.calls).toEqual([
      ['plugin:sealed-coffret|set_item', { key: 'pelmox.meshy', value: 'msy-1', requireAuth: null }],
      ['plugin:sealed-coffret|delete_item', { key: 'pelmox.openai', requireAuth: null }],
    ]);
  });

  it('rejects with the host’s message', async () => {
    const host = recordingHost(() => {
      throw new Error('Command plugin:sealed-coffret|get_item not allowed by ACL');
    });
    await expect(host.store.get('openai')).rejects.toThrow('Command plugin:sealed-coffret|get_item not allowed by ACL');
  });
});

describe('browser keys', () => {
  it('are never saved and never read back', async () => {
    await expect(browserKeyStore.get('openai')).resolves.toBe('');
    await expect(browserKeyStore.set('openai', 'sk-x')).rejects.toThrow(browserKeysMessage);
    // This test runs outside the desktop host, so the page-level functions are the browser's.
    await expect(getKey('openai')).resolves.toBe('');
    await expect(setKey('openai', '')).rejects.toThrow(browserKeysMessage);
  });
});
