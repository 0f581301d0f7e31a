import { useRef, type KeyboardEvent } from 'react';
import type { PartId, SceneDocument } from '../scene/types';
import { isNative } from '../platform/native';
import {
  editSwitchChecked,
  editSwitchLabel,
  maxPromptChars,
  primaryButtonDisabled,
  primaryButtonLabel,
} from './aiRun';
import { compareBoxDisabled } from './compare';
import { FeatureScope } from './FeatureScopePanel';
import { ProviderControls } from './ProviderControls';
import { ProviderCatalogue, shortLabel } from './providers';
import type { AiStudio } from './useAiStudio';

export const compareHelp =
  'Same prompt and reference, up to three providers. Configure each provider above. Each selected AI makes a separate billable request.';
export const referenceNote = 'Sent to each selected provider when you generate.';

export interface CreateSectionProps {
  ai: AiStudio;
  /** The current document of the open project. */
  doc: SceneDocument | null;
  selectedIds: readonly PartId[];
  editMode: boolean;
  onEditMode(on: boolean): void;
  busy: boolean;
  /** Busy, workspace not ready, or switching projects. */
  controlsDisabled: boolean;
  dragging: boolean;
  /** A cancellable task runs. */
  canStop: boolean;
  onStop(): void;
  setError(text: string): void;
  setNotice(text: string): void;
}

/**
 * The controls of "01 / CREATE": prompt, reference image, provider, compare, edit switch,
 * feature scope panel and the run row.
 */
export function CreateSection(props: CreateSectionProps) {
  const { ai, doc, controlsDisabled, dragging } = props;
  const hasDocument = doc !== null;
  const blocked = controlsDisabled || dragging;
  const fileRef = useRef<HTMLInputElement>(null);

  const onPromptKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    ai.run();
  };

  const runDisabled =
    ai.proposal !== null ||
    primaryButtonDisabled({ controlsDisabled, dragging, keysReady: ai.keysReady, prompt: ai.prompt });

  return (
    <>
      <label htmlFor="prompt">What would you like to make?</label>
      <textarea
        id="prompt"
        className="prompt-field"
        rows={4}
        maxLength={maxPromptChars}
        value={ai.prompt}
        disabled={blocked}
        onChange={(event) => ai.setPrompt(event.target.value)}
        onKeyDown={onPromptKey}
      />

      <div className="button-row">
        <button type="button" disabled={blocked} onClick={() => fileRef.current?.click()}>
          ＋ Reference image
        </button>
        {ai.referenceImage && (
          <button type="button" disabled={blocked} onClick={ai.removeImage}>
            Remove
          </button>
        )}
        <input
          ref={fileRef}
          type="file"
          className="visually-hidden"
          aria-label="Reference image"
          accept="image/png,image/jpeg,image/webp"
          tabIndex={-1}
          onChange={(event) => {
            const input = event.currentTarget;
            void ai.attachImage(input.files?.[0]);
            // Emptied so the same file can be picked again.
            input.value = '';
          }}
        />
      </div>
      {ai.referenceImage && (
        <figure className="reference-row">
          <img className="reference-preview" src={ai.referenceImage.data} alt="Attached modeling reference" />
          <figcaption className="reference-caption">
            {ai.referenceImage.name}
            <br />
            <span className="note">{referenceNote}</span>
          </figcaption>
        </figure>
      )}

      <ProviderControls
        provider={ai.provider}
        settings={ai.settings}
        native={isNative}
        serverKey={ai.serverKey}
        disabled={blocked || !ai.keysReady}
        onProviderChange={ai.selectProvider}
        onSettingsChange={ai.updateSettings}
        onNotice={props.setNotice}
        onError={props.setError}
      >
        <label className="check">
          <input type="checkbox" checked={ai.compare} onChange={(event) => ai.setCompare(event.target.checked)} />
          Compare providers
        </label>
        {ai.compare && (
          <div className="compare-options">
            <p className="help">{compareHelp}</p>
            {[...ProviderCatalogue.values()].map((entry) => (
              <label className="check" key={entry.id}>
                <input
                  type="checkbox"
                  checked={ai.compareProviders.includes(entry.id)}
                  disabled={compareBoxDisabled(ai.compareProviders, entry.id)}
                  onChange={(event) => ai.toggleCompared(entry.id, event.target.checked)}
                />
                {shortLabel(entry)}
              </label>
            ))}
          </div>
        )}
      </ProviderControls>

      <label className="check">
        <input
          type="checkbox"
          checked={editSwitchChecked(props.editMode, hasDocument)}
          disabled={!hasDocument || blocked}
          onChange={(event) => props.onEditMode(event.target.checked)}
        />
        {editSwitchLabel({ chosenFeatureIds: ai.chosenFeatureIds, selectedIds: props.selectedIds })}
      </label>
      {doc && (
        <FeatureScope
          doc={doc}
          ids={ai.chosenFeatureIds}
          onIds={ai.setChosenFeatureIds}
          disabled={blocked}
          onLock={ai.lockFeature}
          onDiameter={ai.setFeatureDiameters}
          preserve={ai.preservePlacement}
          onPreserve={ai.setPreservePlacement}
          structure={ai.allowStructure}
          onStructure={ai.setAllowStructure}
        />
      )}

      <div className="button-row">
        <button type="button" className="primary" disabled={runDisabled} onClick={ai.run}>
          {primaryButtonLabel({ busy: props.busy, compare: ai.compare, editMode: props.editMode, hasDocument })}
        </button>
        {props.canStop && (
          <button type="button" onClick={props.onStop}>
            Stop
          </button>
        )}
      </div>
    </>
  );
}
