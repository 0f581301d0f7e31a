import { afterEach, describe, expect, it, vi } from 'vitest';
import { appStorage } from './appStorage';
import { friendlyError } from './friendlyError';
import { markRequestFailures, RequestError } from './requestError';

const unreachable =
  'Could not reach the provider. Check the connection and URL. For browser CORS restrictions, use the native app or a local server that allows this origin.';
const timedOut = 'The provider timed out after three minutes. Try a simpler request.';

describe('friendlyError', () => {
  it.each([
    [new RequestError('Oops: Failed to fetch'), unreachable],
    [new RequestError('NetworkError when attempting to fetch resource.'), unreachable],
    [new RequestError('load FAILED'), unreachable],
    [new RequestError('Request TIMEOUT'), timedOut],
    [new RequestError('failed to fetch after timeout'), unreachable],
    [new RequestError('url not allowed on the configured scope: https://x.test/'), 'url not allowed on the configured scope: https://x.test/'],
    [new TypeError('Failed to fetch dynamically imported module: /assets/App.js'), 'Failed to fetch dynamically imported module: /assets/App.js'],
    [new Error('Build timeout in worker'), 'Build timeout in worker'],
    ['plain words', 'plain words'],
    [42, '42'],
    [Object.create(null), '[object Object]'],
    [new Error('Stopped'), 'Stopped'],
  ])('%s', (error, sentence) => {
    expect(friendlyError(error)).toBe(sentence);
  });

  it('marks provider fetch failures as request failures, keeping message and name', async () => {
    const abort = new DOMException('The operation was aborted.', 'AbortError');
    const failure = await markRequestFailures(Promise.reject(abort)).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(RequestError);
    expect((failure as Error).name).toBe('AbortError');
    const network = await markRequestFailures(Promise.reject(new TypeError('Failed to fetch'))).catch((error: unknown) => error);
    expect(friendlyError(network)).toBe(unreachable);
  });
});

class MemoryStorage {
  readonly entries = new Map<string, string>();
  getItem(key: string) {
    return this.entries.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.entries.set(key, value);
  }
  removeItem(key: string) {
    this.entries.delete(key);
  }
}

describe('appStorage', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('keeps entries under the pelmox. prefix and removes them on an empty write', () => {
    const storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    expect(appStorage.set('model.openai', 'gpt-x')).toBe(true);
    expect(storage.entries.get('pelmox.model.openai')).toBe('gpt-x');
    expect(appStorage.get('model.openai', 'fallback')).toBe('gpt-x');
    expect(appStorage.set('model.openai', '')).toBe(true);
    expect(storage.entries.has('pelmox.model.openai')).toBe(false);
    expect(appStorage.get('model.openai', 'fallback')).toBe('fallback');
    expect(appStorage.get('missing')).toBe('');
  });

  it('answers the fallback and false when storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    vi.stubGlobal('localStorage', broken);
    expect(appStorage.get('provider', 'demo')).toBe('demo');
    expect(appStorage.set('provider', 'openai')).toBe(false);
    expect(appStorage.set('provider', '')).toBe(false);
  });
});
