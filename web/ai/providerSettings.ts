import { appStorage } from '../platform/appStorage';
import { getProvider, ProviderCatalogue, type ProviderDescriptor, type ProviderId } from './providers';

/** What the user sets per provider. The key lives in memory (and the host key store), never in local storage. */
export interface ProviderSettings {
  model: string;
  /** Server address; only the local server offers and reads it. */
  baseUrl: string;
  apiKey: string;
}

export type ProviderSettingsMap = ReadonlyMap<ProviderId, Readonly<ProviderSettings>>;

export type ProviderSettingsPatch = Partial<ProviderSettings>;

/** The part of `appStorage` these settings use; tests hand in a memory store. */
export interface SettingsStore {
  get(name: string, fallback?: string): string;
  set(name: string, value?: string | null): boolean;
}

const selectedEntry = 'provider';
const modelEntry = (id: ProviderId) => `model.${id}`;
const baseEntry = (id: ProviderId) => `base.${id}`;

/** The provider chosen last time; a stored id that names no provider selects the demo. */
export function loadSelectedProvider(store: SettingsStore = appStorage): ProviderId {
  return getProvider(store.get(selectedEntry, 'demo')).id;
}

export function saveSelectedProvider(id: ProviderId, store: SettingsStore = appStorage): void {
  store.set(selectedEntry, id);
}

/** Every provider's settings as the studio opens: stored model and base URL, else the defaults; no keys. */
export function loadProviderSettings(store: SettingsStore = appStorage): ProviderSettingsMap {
  const settings = new Map<ProviderId, ProviderSettings>();
  for (const provider of ProviderCatalogue.values()) {
    settings.set(provider.id, {
      model: store.get(modelEntry(provider.id)) || provider.defaultModel,
      baseUrl: store.get(baseEntry(provider.id)) || provider.defaultBaseUrl || '',
      apiKey: '',
    });
  }
  return settings;
}

/** A new map with the patch merged into one provider's record; the others are kept as they are. */
export function patchProviderSettings(
  settings: ProviderSettingsMap,
  id: ProviderId,
  patch: ProviderSettingsPatch,
): ProviderSettingsMap {
  const current = settings.get(id) ?? { model: getProvider(id).defaultModel, baseUrl: '', apiKey: '' };
  const next = new Map(settings);
  next.set(id, {
    model: patch.model ?? current.model,
    baseUrl: patch.baseUrl ?? current.baseUrl,
    apiKey: patch.apiKey ?? current.apiKey,
  });
  return next;
}

/** Writes the stored parts of a patch: model and base URL (an empty value removes the entry). The key stays in memory. */
export function storeSettingsPatch(id: ProviderId, patch: ProviderSettingsPatch, store: SettingsStore = appStorage): void {
  if (patch.model !== undefined) store.set(modelEntry(id), patch.model);
  if (patch.baseUrl !== undefined) store.set(baseEntry(id), patch.baseUrl);
}

/** Sets every provider's key from the key load; providers without an answer get the empty key. */
export function withLoadedKeys(settings: ProviderSettingsMap, keys: ReadonlyMap<ProviderId, string>): ProviderSettingsMap {
  let next = settings;
  for (const id of settings.keys()) next = patchProviderSettings(next, id, { apiKey: keys.get(id) ?? '' });
  return next;
}

export interface ServerKeyContext {
  native: boolean;
  /** The same-origin server holds an OpenAI key. */
  serverKey: boolean;
}

/** A browser run of OpenAI with no typed key goes through the same-origin server when it holds one. */
export function usesServerKey(id: ProviderId, settings: Readonly<ProviderSettings>, context: ServerKeyContext): boolean {
  return id === 'openai' && !context.native && context.serverKey && settings.apiKey === '';
}

/** The sentence that stops a run of a provider that needs a key and has none, or null when it may run. */
export function missingKeyMessage(
  provider: ProviderDescriptor,
  settings: Readonly<ProviderSettings>,
  viaServer: boolean,
): string | null {
  if (!provider.needsKey || viaServer || settings.apiKey.trim() !== '') return null;
  return `Configure a ${provider.label} API key first.`;
}
