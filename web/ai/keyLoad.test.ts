import { describe, expect, it, vi } from 'vitest';
import { startProviderStub } from '../platform/testing/providerStub';
import { keyStorageFailurePrefix, loadSavedKeys, probeServerKey, startKeyLoad, type KeyLoadHandlers } from './keyLoad';

function handlers() {
  return {
    onKeys: vi.fn<KeyLoadHandlers['onKeys']>(),
    onServerKey: vi.fn<KeyLoadHandlers['onServerKey']>(),
    onError: vi.fn<KeyLoadHandlers['onError']>(),
    onReady: vi.fn<KeyLoadHandlers['onReady']>(),
  };
}

describe('start-up key load on the desktop', () => {
  it('reads all six keys at once and hands them over together, then ends', async () => {
    const asked: string[] = [];
    const keys = await loadSavedKeys(async (name) => {
      asked.push(name);
      return name === 'anthropic' ? 'sk-ant-1' : '';
    });
    expect(asked).toEqual(['anthropic', 'openai', 'xai', 'gemini', 'local', 'demo']);
    expect(keys.get('anthropic')).toBe('sk-ant-1');

    const seen = handlers();
    startKeyLoad(seen, { native: true, readKey: async () => 'k' });
    await vi.waitFor(() => expect(seen.onReady).toHaveBeenCalledOnce());
    expect(seen.onKeys.mock.calls[0]?.[0].size).toBe(6);
    expect(seen.onError).not.toHaveBeenCalled();
  });

  it('reports a key-store failure with the friendly reason, keeps the keys empty and still ends', async () => {
    const seen = handlers();
    startKeyLoad(seen, {
      native: true,
      readKey: async (name) => {
        if (name === 'xai') throw new Error('Wrong password');
        return 'k';
      },
    });
    await vi.waitFor(() => expect(seen.onReady).toHaveBeenCalledOnce());
    expect(seen.onError).toHaveBeenCalledWith(`${keyStorageFailurePrefix}Wrong password`);
    expect(seen.onKeys).not.toHaveBeenCalled();
  });

  it('drops answers that arrive after unmount', async () => {
    const answers: Array<(value: string) => void> = [];
    const seen = handlers();
    const cancel = startKeyLoad(seen, { native: true, readKey: () => new Promise((resolve) => answers.push(resolve)) });
    cancel();
    for (const answer of answers) answer('late');
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(seen.onKeys).not.toHaveBeenCalled();
    expect(seen.onReady).not.toHaveBeenCalled();
  });
});

describe('same-origin server probe in a browser', () => {
  it.each([
    [{ kind: 'http', status: 200, body: '{"openai":true}' }, true],
    [{ kind: 'http', status: 200, body: '{"openai":0}' }, false],
    [{ kind: 'http', status: 200, body: 'null' }, false],
    [{ kind: 'http', status: 200, body: '<html>' }, false],
    [{ kind: 'http', status: 404, body: '{"openai":true}' }, false],
  ] as const)('%o gives %s', async (reply, expected) => {
    const stub = await startProviderStub();
    try {
      stub.script(reply);
      const seen = handlers();
      startKeyLoad(seen, {
        native: false,
        readKey: () => Promise.reject(new Error('no key reads in a browser')),
        fetchFn: (input, init) => fetch(new URL(String(input), stub.origin), init),
      });
      await vi.waitFor(() => expect(seen.onServerKey).toHaveBeenCalledWith(expected));
      expect(stub.requests[0]).toMatchObject({ method: 'GET', path: '/api/config', headers: { 'x-pelmox-client': '1' } });
      expect(seen.onKeys).not.toHaveBeenCalled();
    } finally {
      await stub.close();
    }
  });

  it('is silent when there is no server', async () => {
    await expect(probeServerKey(() => Promise.reject(new TypeError('Failed to fetch')))).resolves.toBe(false);
  });
});
