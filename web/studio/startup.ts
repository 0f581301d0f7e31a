import { appStorage } from '../platform/appStorage';
import { hostInvoke, isNative, setProviderFetch } from '../platform/native';

/** Providers whose keys older browser builds kept in local storage. */
const legacyKeyProviders = ['openai', 'anthropic', 'xai', 'gemini', 'local', 'demo'];

/**
 * Studio start-up: erases the keys and the "remember" flag older builds left in local
 * storage, and inside the desktop host routes provider requests through the host's web requests.
 */
export async function prepareNativeIntegrations(): Promise<void> {
  for (const id of legacyKeyProviders) appStorage.set(`key.${id}`, '');
  appStorage.set('remember', '');
  if (!isNative) return;
  const { createHostFetch } = await import('../platform/hostFetch');
  setProviderFetch(createHostFetch(hostInvoke()));
}
