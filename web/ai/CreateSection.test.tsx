import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { normalizeScene } from '../scene/schema';
import type { ReviewProposal } from './runResult';
import { CreateSection, type CreateSectionProps } from './CreateSection';
import { loadProviderSettings } from './providerSettings';
import type { AiStudio } from './useAiStudio';

const emptyStore = { get: (_name: string, fallback = '') => fallback, set: () => true };
const doc = normalizeScene({ version: 2, name: 'Box', nodes: [{ id: 'a', type: 'box' }] });
const proposal: ReviewProposal = {
  base: doc,
  projectId: 'p1',
  operations: [],
  revision: { prompt: 'make it red', provider: 'Demo (offline, no key) · demo', ms: 1, doc },
  scope: 'Whole model, respecting locks',
};

function ai(overrides: Partial<AiStudio> = {}): AiStudio {
  const nothing = () => {};
  return {
    provider: 'demo',
    settings: loadProviderSettings(emptyStore).get('demo')!,
    keysReady: true,
    serverKey: false,
    prompt: 'A rocket',
    referenceImage: null,
    compare: false,
    compareProviders: ['demo', 'openai'],
    candidates: [],
    proposal: null,
    chosenFeatureIds: [],
    setChosenFeatureIds: nothing,
    preservePlacement: true,
    setPreservePlacement: nothing,
    allowStructure: false,
    setAllowStructure: nothing,
    lockFeature: nothing,
    setFeatureDiameters: nothing,
    selectProvider: nothing,
    updateSettings: nothing,
    setPrompt: nothing,
    attachImage: async () => {},
    removeImage: nothing,
    setCompare: nothing,
    toggleCompared: nothing,
    run: nothing,
    choose: nothing,
    clearCandidates: nothing,
    acceptProposal: async () => {},
    discardProposal: nothing,
    ...overrides,
  };
}

function render(props: Partial<CreateSectionProps> = {}): string {
  return renderToStaticMarkup(
    <CreateSection
      ai={ai()}
      doc={null}
      selectedIds={[]}
      editMode={false}
      onEditMode={() => {}}
      busy={false}
      controlsDisabled={false}
      dragging={false}
      canStop={false}
      onStop={() => {}}
      setError={() => {}}
      setNotice={() => {}}
      {...props}
    />,
  );
}

const runButton = (html: string) => /<button type="button" class="primary"( disabled="")?>([^<]*)<\/button>/.exec(html);

describe('CreateSection', () => {
  it.each([
    ['ready', {}, false],
    ['keys still loading', { ai: ai({ keysReady: false }) }, true],
    ['blank prompt', { ai: ai({ prompt: '   ' }) }, true],
    ['gizmo drag', { dragging: true }, true],
    ['a change waiting for review', { ai: ai({ proposal }) }, true],
  ] as const)('the run button with %s is disabled: %s', (_case, props, disabled) => {
    expect(Boolean(runButton(render(props))?.[1])).toBe(disabled);
  });

  it('keeps the provider controls disabled until the keys are loaded', () => {
    expect(render({ ai: ai({ keysReady: false }) })).toContain('<fieldset class="settings" disabled="">');
    expect(render()).toContain('<fieldset class="settings">');
  });

  it('offers "Stop" only while a cancellable task runs, beside "Working…"', () => {
    const running = render({ busy: true, controlsDisabled: true, canStop: true });
    expect(runButton(running)?.[2]).toBe('Working…');
    expect(running).toContain('>Stop</button>');
    expect(render()).not.toContain('>Stop</button>');
  });

  it('names the edit scope on the switch, ticked and enabled only with a model', () => {
    expect(render()).toMatch(/<input type="checkbox" disabled=""\/>Edit current model/);
    const html = render({ doc, editMode: true, selectedIds: ['a'] });
    expect(html).toMatch(/<input type="checkbox" checked=""\/>Edit selected part only/);
    expect(runButton(html)?.[2]).toBe('Apply change ↗');
  });

  it('shows the feature scope panel between the edit switch and the run row only with a model', () => {
    expect(render()).not.toContain('AI scope &amp; precise features');
    const html = render({ doc });
    const panel = html.indexOf('<summary>AI scope &amp; precise features</summary>');
    expect(panel).toBeGreaterThan(html.indexOf('Edit current model'));
    expect(panel).toBeLessThan(html.indexOf('class="primary"'));
  });
});
