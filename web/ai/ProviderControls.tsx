import type { ReactNode } from 'react';
import { friendlyError } from '../platform/friendlyError';
import { keyRemovedNotice, keySavedNotice, setKey } from '../platform/keys';
import {
  saveSelectedProvider,
  storeSettingsPatch,
  type ProviderSettings,
  type ProviderSettingsPatch,
} from './providerSettings';
import { ProviderCatalogue, getProvider, type ProviderId } from './providers';

export const demoHelp =
  'Offline presets include characters, sports, and cartoon props. Demo edits support colors, “larger” / “smaller”, and cylindrical diameters such as “make these holes 6 mm”. Review changes before accepting. Use an AI provider for other designs.';
export const serverKeyHelp = 'Using the key on your local development server.';
export const memoryKeyHelp = 'Keys stay in memory for this session. Reloading clears them.';
export const localServerHelp =
  'The desktop build allows Ollama at http://localhost:11434/v1 and LM Studio at http://localhost:1234/v1 (or 127.0.0.1). An Android emulator reaches its host at http://10.0.2.2. Custom remote endpoints require an explicit native capability.';

export interface ProviderControlsProps {
  provider: ProviderId;
  /** The selected provider's settings. */
  settings: Readonly<ProviderSettings>;
  /** Inside the desktop host: keys can be saved in the OS key store. */
  native: boolean;
  /** The same-origin server holds an OpenAI key (browser only). */
  serverKey: boolean;
  /** Busy, workspace not ready, a gizmo drag, or the key load still running. */
  disabled: boolean;
  /** The select changed; the controls have already stored the choice. */
  onProviderChange(id: ProviderId): void;
  /** Merge the patch into one provider's settings state; the controls have already stored model and base URL. */
  onSettingsChange(id: ProviderId, patch: ProviderSettingsPatch): void;
  onNotice(text: string): void;
  onError(text: string): void;
  /** Further controls of the field set (the compare options). */
  children?: ReactNode;
}

/** The provider field set of the create section. */
export function ProviderControls(props: ProviderControlsProps) {
  const { provider, disabled } = props;
  const selectProvider = (value: string) => {
    const id = getProvider(value).id;
    saveSelectedProvider(id);
    props.onProviderChange(id);
  };
  return (
    <fieldset className="settings" disabled={disabled}>
      <label htmlFor="provider">Provider</label>
      <select id="provider" value={provider} onChange={(event) => selectProvider(event.target.value)}>
        {[...ProviderCatalogue.values()].map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.label}
          </option>
        ))}
      </select>
      {provider === 'demo' ? (
        <p className="help">{demoHelp}</p>
      ) : (
        <ProviderFields {...props} />
      )}
      {props.children}
    </fieldset>
  );
}

function ProviderFields({ provider, settings, native, serverKey, onSettingsChange, onNotice, onError }: ProviderControlsProps) {
  const models = getProvider(provider).models;
  const serverKeyOffered = provider === 'openai' && serverKey;
  const change = (patch: ProviderSettingsPatch) => {
    storeSettingsPatch(provider, patch);
    onSettingsChange(provider, patch);
  };

  // Both keep the provider of the click, so a switch while the key store works cannot redirect the result.
  const saveKey = () => {
    setKey(provider, settings.apiKey).then(
      () => onNotice(keySavedNotice),
      (error: unknown) => onError(friendlyError(error)),
    );
  };
  const forgetKey = () => {
    setKey(provider, '').then(
      () => {
        onSettingsChange(provider, { apiKey: '' });
        onNotice(keyRemovedNotice);
      },
      (error: unknown) => onError(friendlyError(error)),
    );
  };

  return (
    <>
      <label htmlFor="model">Model ID</label>
      <input
        id="model"
        type="text"
        list="model-options"
        value={settings.model}
        onChange={(event) => change({ model: event.target.value })}
      />
      <datalist id="model-options">
        {models.map((model) => (
          <option key={model} value={model} />
        ))}
      </datalist>
      <label htmlFor="api-key">API key{provider === 'local' ? ' (optional)' : ''}</label>
      <input
        id="api-key"
        type="password"
        autoComplete="off"
        value={settings.apiKey}
        placeholder={serverKeyOffered ? 'Local server key is configured' : 'Enter your provider key'}
        onChange={(event) => change({ apiKey: event.target.value })}
      />
      {native ? (
        <div className="button-row">
          <button type="button" onClick={saveKey}>
            Save key securely
          </button>
          <button type="button" onClick={forgetKey}>
            Forget key
          </button>
        </div>
      ) : (
        <p className="help">{serverKeyOffered && settings.apiKey === '' ? serverKeyHelp : memoryKeyHelp}</p>
      )}
      {provider === 'local' && (
        <>
          <label htmlFor="base-url">OpenAI-compatible server URL</label>
          <input
            id="base-url"
            type="text"
            value={settings.baseUrl}
            onChange={(event) => change({ baseUrl: event.target.value })}
          />
          <p className="help">{localServerHelp}</p>
        </>
      )}
    </>
  );
}
