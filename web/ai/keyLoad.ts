import { friendlyError } from '../platform/friendlyError';
import { isNative } from '../platform/native';
import { callLimits } from '../platform/callLimits';
import { serverClientHeader, serverConfigPath } from './endpoints';
import { ownField } from '../platform/json';
import { getKey } from '../platform/keys';
import { readBoundedText } from '../platform/postJson';
import { providerIds, type ProviderId } from './providers';

export const keyStorageFailurePrefix = 'Could not unlock OS key storage: ';

/** Every provider's saved key, read concurrently; rejects when any read fails. */
export async function loadSavedKeys(readKey: (name: string) => Promise<string> = getKey): Promise<Map<ProviderId, string>> {
  const values = await Promise.all(providerIds.map((id) => readKey(id)));
  return new Map(providerIds.map((id, i) => [id, values[i] ?? '']));
}

/** Whether the page's own server holds an OpenAI key. Any failure means no: the probe is silent. */
export async function probeServerKey(fetchFn: typeof fetch = (input, init) => globalThis.fetch(input, init)): Promise<boolean> {
  try {
    const response = await fetchFn(serverConfigPath, { headers: [[...serverClientHeader]] });
    if (!response.ok) return false;
    const config: unknown = JSON.parse(await readBoundedText(response, callLimits.replyChars));
    return Boolean(ownField(config, 'openai'));
  } catch {
    return false;
  }
}

export interface KeyLoadHandlers {
  /** Desktop: the saved keys, all at once (empty where none is saved). */
  onKeys(keys: ReadonlyMap<ProviderId, string>): void;
  /** Browser: the probe's answer. */
  onServerKey(present: boolean): void;
  /** Desktop: the key store could not be read; the keys stay empty. */
  onError(message: string): void;
  /** Desktop: the load has ended, with or without keys. */
  onReady(): void;
}

export interface KeyLoadEnvironment {
  native: boolean;
  readKey: (name: string) => Promise<string>;
  fetchFn?: typeof fetch;
}

/**
 * The studio's once-per-mount key work: on the desktop the saved keys, in a browser the
 * same-origin server probe. Returns the cancel function for unmount; answers that arrive
 * after it are dropped.
 */
export function startKeyLoad(
  handlers: KeyLoadHandlers,
  environment: KeyLoadEnvironment = { native: isNative, readKey: getKey },
): () => void {
  let live = true;
  if (environment.native) {
    loadSavedKeys(environment.readKey).then(
      (keys) => {
        if (!live) return;
        handlers.onKeys(keys);
        handlers.onReady();
      },
      (error: unknown) => {
        if (!live) return;
        handlers.onError(keyStorageFailurePrefix + friendlyError(error));
        handlers.onReady();
      },
    );
  } else {
    probeServerKey(environment.fetchFn).then((present) => {
      if (live) handlers.onServerKey(present);
    });
  }
  return () => {
    live = false;
  };
}
