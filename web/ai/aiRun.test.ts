import { describe, expect, it, vi } from 'vitest';
import type { Revision } from '../history/history';
import { buildSceneIndex } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';
import { friendlyError } from '../platform/friendlyError';
import { RequestError } from '../platform/requestError';
import { withError, withNotice, type StudioMessages } from '../platform/studioMessages';
import {
  chooseCandidate,
  editScopeText,
  editScopeWords,
  emptyModelMessage,
  primaryButtonDisabled,
  primaryButtonLabel,
  projectChangedMessage,
  runPrompt,
  stoppedNotice,
  type LatestProject,
  type PromptRun,
  type RunHost,
} from './aiRun';
import { callProvider } from './callProvider';
import {
  candidateActionLabel,
  candidateStatus,
  compareBoxDisabled,
  compareProvidersMessage,
  toggleCompared,
  type CompareCandidate,
} from './compare';
import { EditPrompt, GenerationPrompt } from './prompts';
import type { ProviderCall } from './providerCall';
import { loadProviderSettings, patchProviderSettings } from './providerSettings';
import type { ProviderId } from './providers';
import type { ReviewProposal } from './runResult';

const paint = { color: '#888888' };
const model: SceneDocument = normalizeScene({
  version: 2,
  name: 'Stand',
  nodes: [
    { id: 'base', name: 'base', type: 'box', material: paint },
    { id: 'post', name: 'post', type: 'cylinder', params: { radius: 0.01, height: 0.3 }, material: paint },
    { id: 'top', name: 'top', type: 'group', children: [{ id: 'knob', name: 'knob', type: 'sphere', material: paint }] },
  ],
});
const lockedModel = normalizeScene({ ...model, nodes: [{ ...model.nodes[0], locked: true }, ...model.nodes.slice(1)] });
const emptyStore = { get: (_name: string, fallback = '') => fallback, set: () => true };

/** Replies of the online providers under test; the demo answers through the real provider call. */
type Replies = Partial<Record<ProviderId, (signal?: AbortSignal) => Promise<string>>>;

interface Harness {
  host: RunHost;
  calls: Array<{ id: ProviderId; call: ProviderCall; system: string; user: string }>;
  commits: Revision[];
  state: {
    busy: boolean;
    error: string;
    notice: string;
    candidates: readonly CompareCandidate[];
    proposal: ReviewProposal | null;
    latest: LatestProject;
  };
}

function harness(options: { replies?: Replies; latest?: LatestProject; build?: (doc: SceneDocument) => Promise<void> } = {}): Harness {
  let clock = 1000;
  const calls: Harness['calls'] = [];
  const commits: Revision[] = [];
  const state: Harness['state'] = {
    busy: false,
    error: 'old error',
    notice: 'old notice',
    candidates: [],
    proposal: null,
    latest: options.latest ?? { doc: null, projectId: 'p1' },
  };
  const lines = (): StudioMessages => ({ error: state.error, notice: state.notice, shown: 0 });
  const show = (next: StudioMessages) => {
    state.error = next.error;
    state.notice = next.notice;
  };
  const host: RunHost = {
    blocked: () => state.busy,
    abortRef: { current: null },
    setBusy: (busy) => (state.busy = busy),
    // The studio's own message lines: starting or failing takes an older notice away.
    setError: (text) => show(withError(lines(), text)),
    setNotice: (text) => show(withNotice(lines(), text)),
    friendlyError,
    setCandidates: (update) => (state.candidates = update(state.candidates)),
    setProposal: (proposal) => (state.proposal = proposal),
    commitRevision: (revision) => commits.push(revision),
    latest: () => state.latest,
    now: () => clock,
    async checkBuildable(doc) {
      await options.build?.(doc);
      clock += 250;
      return doc;
    },
    async callProvider(id, call, system, user, signal) {
      calls.push({ id, call, system, user });
      clock += 100;
      const reply = options.replies?.[id];
      return reply ? reply(signal) : callProvider(id, call, system, user, signal);
    },
  };
  return { host, calls, commits, state };
}

function promptRun(overrides: Partial<PromptRun> = {}): PromptRun {
  return {
    prompt: '  a cat on a mat \n',
    editMode: false,
    current: null,
    projectId: 'p1',
    chosenFeatureIds: [],
    selectedIds: [],
    preservePlacement: true,
    allowStructure: false,
    image: null,
    providerSettings: loadProviderSettings(emptyStore),
    native: false,
    serverKey: false,
    compare: false,
    compareProviders: ['demo', 'openai'],
    provider: 'demo',
    keysReady: true,
    ...overrides,
  };
}

const withKey = (id: ProviderId, apiKey: string) => patchProviderSettings(loadProviderSettings(emptyStore), id, { apiKey });
const scene = (value: unknown) => async () => JSON.stringify(value);

describe('controls of the create section', () => {
  it.each([
    [{ busy: true, compare: true, editMode: true, hasDocument: true }, 'Working…'],
    [{ busy: false, compare: true, editMode: true, hasDocument: true }, 'Compare models ↗'],
    [{ busy: false, compare: false, editMode: true, hasDocument: true }, 'Apply change ↗'],
    [{ busy: false, compare: false, editMode: true, hasDocument: false }, 'Generate model ↗'],
    [{ busy: false, compare: false, editMode: false, hasDocument: true }, 'Generate model ↗'],
  ])('the primary button reads %o as %s', (state, label) => {
    expect(primaryButtonLabel(state)).toBe(label);
  });

  it.each([
    [{ controlsDisabled: false, dragging: false, keysReady: true, prompt: 'x' }, false],
    [{ controlsDisabled: true, dragging: false, keysReady: true, prompt: 'x' }, true],
    [{ controlsDisabled: false, dragging: true, keysReady: true, prompt: 'x' }, true],
    [{ controlsDisabled: false, dragging: false, keysReady: false, prompt: 'x' }, true],
    [{ controlsDisabled: false, dragging: false, keysReady: true, prompt: ' \n ' }, true],
  ])('the primary button with %o is disabled: %s', (gate, disabled) => {
    expect(primaryButtonDisabled(gate)).toBe(disabled);
  });

  it.each([
    [['f1'], ['a', 'b'], 'chosen features', '1 chosen features'],
    [[], ['a', 'b'], 'selected parts', '2 selected parts'],
    [[], ['a'], 'selected part only', '1 selected parts'],
    [[], [], 'current model', 'Whole model, respecting locks'],
  ])('features %j and selection %j give the switch words %j and the scope %j', (chosen, selected, words, scope) => {
    const choice = { chosenFeatureIds: chosen, selectedIds: selected };
    expect(editScopeWords(choice)).toBe(words);
    expect(editScopeText(choice)).toBe(scope);
  });

  it.each<[CompareCandidate, string, string]>([
    [{ id: 'demo', state: 'working' }, 'working', 'Use this model'],
    [{ id: 'demo', state: 'error', error: 'Stopped' }, 'error', 'Use this model'],
    [{ id: 'demo', state: 'done', item: { revision: { prompt: '', provider: '', ms: 12400, doc: model } } }, '12.4s', 'Use this model'],
  ])('a compare card %o shows %s and offers %s', (candidate, status, action) => {
    expect(candidateStatus(candidate)).toBe(status);
    expect(candidateActionLabel(candidate)).toBe(action);
  });

  it('ticks at most three compared providers, each once, in ticking order', () => {
    let list: ProviderId[] = [];
    for (const id of ['xai', 'demo', 'xai', 'openai', 'gemini'] as const) list = toggleCompared(list, id, true);
    expect(list).toEqual(['xai', 'demo', 'openai']);
    expect(compareBoxDisabled(list, 'gemini')).toBe(true);
    expect(compareBoxDisabled(list, 'demo')).toBe(false);
    expect(toggleCompared(list, 'demo', false)).toEqual(['xai', 'openai']);
  });
});

describe('runPrompt, one provider', () => {
  it('commits the first model of an empty project at once, timed through its test build', async () => {
    const { host, calls, commits, state } = harness();
    await runPrompt(promptRun(), host);

    expect(calls).toEqual([{ id: 'demo', call: expect.objectContaining({ model: 'demo' }), system: GenerationPrompt, user: 'a cat on a mat' }]);
    expect(commits).toHaveLength(1);
    expect(commits[0]).toMatchObject({ prompt: 'a cat on a mat', provider: 'Demo (offline, no key) · demo', ms: 350 });
    expect(commits[0]?.doc).toMatchObject({ version: 3, name: 'Curious cat' });
    expect(buildSceneIndex(commits[0]!.doc).size).toBeGreaterThan(0);
    expect(state).toMatchObject({ busy: false, proposal: null, error: '', notice: '', candidates: [] });
    expect(host.abortRef.current).toBeNull();
  });

  it('sends an edit of the selected part and waits for review without committing', async () => {
    const { host, calls, commits, state } = harness({ latest: { doc: model, projectId: 'p1' } });
    await runPrompt(promptRun({ prompt: 'make it red', editMode: true, current: model, selectedIds: ['top'] }), host);

    expect(calls[0]?.system).toBe(EditPrompt);
    expect(JSON.parse(calls[0]!.user)).toEqual({
      scene: model,
      scopeIds: ['top'],
      preservePlacement: true,
      allowStructure: false,
      request: 'make it red',
    });
    expect(commits).toEqual([]);
    const proposal = state.proposal!;
    expect(proposal).toMatchObject({ base: model, projectId: 'p1', scope: '1 selected parts' });
    expect(proposal.revision.prompt).toBe('make it red');
    const changed = buildSceneIndex(proposal.revision.doc);
    expect(changed.get('knob')?.node.material?.color).toBe('#c0392b');
    expect(changed.get('base')?.node.material?.color).toBe('#888888');
    expect(proposal.operations.length).toBeGreaterThan(0);
    expect(state.error).toBe('');
  });

  it('lets chosen features win over the selection', async () => {
    const { host, calls, state } = harness({ latest: { doc: model, projectId: 'p1' } });
    const run = promptRun({ prompt: 'bigger', editMode: true, current: model, selectedIds: ['top'], chosenFeatureIds: ['base', 'post'] });
    await runPrompt(run, host);
    expect(JSON.parse(calls[0]!.user).scopeIds).toEqual(['base', 'post']);
    expect(state.proposal?.scope).toBe('2 chosen features');
  });

  it.each([
    ['the edit switch is off', false, model],
    ['the model has no root part', true, normalizeScene({ version: 2, nodes: [] })],
  ])('generates a replacement for review when %s', async (_label, editMode, current) => {
    const { host, calls, commits, state } = harness({ latest: { doc: current, projectId: 'p1' } });
    await runPrompt(promptRun({ prompt: 'a lamp', editMode, current, selectedIds: ['base'] }), host);
    expect(calls[0]).toMatchObject({ system: GenerationPrompt, user: 'a lamp' });
    expect(commits).toEqual([]);
    expect(state.proposal).toMatchObject({ base: current, scope: 'Replace current model' });
    expect(state.proposal?.revision.doc.name).toBe('Desk lamp');
  });

  it.each<[string, Partial<PromptRun>, Replies, string]>([
    ['a model with a locked part cannot be replaced', { current: lockedModel }, {}, 'Locked part cannot change: base'],
    ['an empty model is refused', {}, { demo: scene({ version: 2, nodes: [] }) }, emptyModelMessage],
    [
      'a network failure is worded',
      { provider: 'openai', providerSettings: withKey('openai', 'sk-test') },
      { openai: () => Promise.reject(new RequestError('Failed to fetch')) },
      'Could not reach the provider. Check the connection and URL. For browser CORS restrictions, use the native app or a local server that allows this origin.',
    ],
    ['a provider that needs a key has none', { provider: 'anthropic' }, {}, 'Configure a Claude (Anthropic) API key first.'],
    [
      'the demo gets a reference image',
      { image: 'data:image/png;base64,AAAA' },
      {},
      'Demo uses preset models and cannot interpret images. Choose a vision-capable AI model.',
    ],
    ['an edit proposal is refused', { editMode: true, current: model, prompt: 'add a handle' }, {}, 'Demo edits support colors, larger/smaller, and cylindrical diameters in mm. Select an AI provider for other changes.'],
  ])('fails with the model unchanged when %s', async (_label, overrides, replies, message) => {
    const latest = { doc: overrides.current ?? null, projectId: 'p1' };
    const { host, commits, state } = harness({ replies, latest });
    await runPrompt(promptRun(overrides), host);
    expect(state.error).toBe(message);
    expect(commits).toEqual([]);
    expect(state).toMatchObject({ proposal: null, busy: false, notice: '' });
  });

  it('fails with the build’s own sentence', async () => {
    const build = () => Promise.reject(new Error('Model construction exceeded 20 seconds. Simplify the geometry.'));
    const { host, commits, state } = harness({ build });
    await runPrompt(promptRun(), host);
    expect(state.error).toBe('Model construction exceeded 20 seconds. Simplify the geometry.');
    expect(commits).toEqual([]);
  });

  it('uses the same-origin server for OpenAI in a browser when no key is typed', async () => {
    const { host, calls, commits } = harness({ replies: { openai: scene({ version: 2, nodes: [{ type: 'box' }] }) } });
    await runPrompt(promptRun({ provider: 'openai', serverKey: true }), host);
    expect(calls[0]?.call).toMatchObject({ apiKey: '', useServerKey: true });
    expect(commits[0]?.provider).toBe('GPT (OpenAI) · gpt-5-mini');
  });

  it.each([
    ['while stopped in the provider call', undefined],
    ['while stopped in the test build', 'build'],
  ])('reports a stop as a notice, never an error, %s', async (_label, where) => {
    let host: RunHost;
    const stop = () => host.abortRef.current?.abort();
    const built = harness({ build: async () => (where === 'build' ? stop() : undefined) });
    host = built.host;
    const running = runPrompt(promptRun(), host);
    if (where === undefined) setTimeout(stop, 50);
    await running;
    expect(built.state).toMatchObject({ notice: stoppedNotice, error: '', busy: false, proposal: null });
    expect(built.commits).toEqual([]);
    expect(host.abortRef.current).toBeNull();
  });

  it('does not commit a first model over a model that appeared meanwhile', async () => {
    const { host, commits, state } = harness({ build: async () => void (state.latest = { doc: model, projectId: 'p1' }) });
    await runPrompt(promptRun(), host);
    expect(commits).toEqual([]);
    expect(state.error).toBe(projectChangedMessage);
  });

  it.each<[string, Partial<PromptRun>, boolean]>([
    ['a blank prompt', { prompt: ' \n ' }, false],
    ['keys still loading', { keysReady: false }, false],
    ['a running task', {}, true],
  ])('does nothing with %s', async (_label, overrides, busy) => {
    const { host, calls, state } = harness();
    state.busy = busy;
    await runPrompt(promptRun(overrides), host);
    expect(calls).toEqual([]);
    expect(state.error).toBe('old error');
  });
});

describe('runPrompt, comparing providers', () => {
  it.each([[[]], [['demo', 'openai', 'xai', 'gemini']]])('refuses %j', async (compareProviders) => {
    const { host, calls, state } = harness();
    await runPrompt(promptRun({ compare: true, compareProviders: compareProviders as ProviderId[] }), host);
    expect(state.error).toBe(compareProvidersMessage);
    expect(state.busy).toBe(false);
    expect(calls).toEqual([]);
  });

  it('fills one card per provider and commits nothing', async () => {
    const replies: Replies = { xai: () => Promise.reject(new Error('401 Unauthorized: bad key')) };
    const { host, commits, state } = harness({ replies });
    const seen: string[][] = [];
    const setCandidates = host.setCandidates;
    host.setCandidates = (update) => {
      setCandidates(update);
      seen.push(state.candidates.map((candidate) => candidate.state));
    };
    await runPrompt(promptRun({ compare: true, compareProviders: ['demo', 'xai'], providerSettings: withKey('xai', 'k') }), host);

    expect(seen[0]).toEqual(['working', 'working']);
    expect(state.candidates.map(({ id, state: s, error }) => [id, s, error])).toEqual([
      ['demo', 'done', undefined],
      ['xai', 'error', '401 Unauthorized: bad key'],
    ]);
    const demo = state.candidates[0]!;
    expect(demo.item?.review).toBeUndefined();
    expect(candidateStatus(demo)).toMatch(/^\d+\.\ds$/);
    expect(candidateStatus(state.candidates[1]!)).toBe('error');
    expect(commits).toEqual([]);
    expect(state).toMatchObject({ proposal: null, error: '', busy: false });
  });

  it('marks only the cards still working as stopped', async () => {
    const { host, state } = harness({ replies: { local: scene({ version: 2, nodes: [{ type: 'box' }] }) } });
    const running = runPrompt(promptRun({ compare: true, compareProviders: ['demo', 'local'] }), host);
    // The demo waits its delay; the stub's answer comes at once.
    await vi.waitFor(() => expect(state.candidates[1]?.state).toBe('done'));
    host.abortRef.current?.abort();
    await running;
    expect(state.candidates.map(({ id, state: s, error }) => [id, s, error])).toEqual([
      ['demo', 'error', 'Stopped'],
      ['local', 'done', undefined],
    ]);
    expect(state.notice).toBe(stoppedNotice);
    expect(state.error).toBe('');
  });
});

describe('chooseCandidate', () => {
  const generated = normalizeScene({ version: 2, name: 'Box', nodes: [{ id: 'b', type: 'box' }] });
  const revision: Revision = { prompt: 'a box', provider: 'Demo (offline, no key) · demo', ms: 400, doc: generated };
  const review: ReviewProposal = { base: model, projectId: 'p1', operations: [], revision, scope: 'Replace current model' };
  const edited = normalizeScene({ ...model, name: 'Changed' });

  it.each<[string, CompareCandidate['item'], LatestProject, string, 'proposal' | 'commit' | null]>([
    ['opens the review of a fresh result', { revision, review }, { doc: model, projectId: 'p1' }, '', 'proposal'],
    ['refuses a review when the model is gone', { revision, review }, { doc: null, projectId: 'p1' }, projectChangedMessage, null],
    [
      'refuses a review made before the model changed',
      { revision, review },
      { doc: edited, projectId: 'p1' },
      'This preview is stale because the project changed. Request a fresh proposal.',
      null,
    ],
    [
      'refuses a review made in another project',
      { revision, review },
      { doc: model, projectId: 'p2' },
      'This preview is stale because the project changed. Request a fresh proposal.',
      null,
    ],
    ['commits a first model at once', { revision }, { doc: null, projectId: 'p1' }, '', 'commit'],
    ['refuses a first model once a model exists', { revision }, { doc: model, projectId: 'p1' }, projectChangedMessage, null],
  ])('%s', (_label, item, latest, error, outcome) => {
    const { host, commits, state } = harness({ latest });
    state.error = '';
    const candidates: CompareCandidate[] = [{ id: 'demo', state: 'done', item }];
    state.candidates = candidates;
    chooseCandidate(candidates[0]!, host);

    expect(state.error).toBe(error);
    expect(state.proposal).toBe(outcome === 'proposal' ? review : null);
    expect(commits).toEqual(outcome === 'commit' ? [revision] : []);
    expect(state.candidates).toEqual(outcome === null ? candidates : []);
  });

  it('does nothing while a task runs', () => {
    const { host, commits, state } = harness();
    const candidates: CompareCandidate[] = [{ id: 'demo', state: 'done', item: { revision } }];
    state.candidates = candidates;
    state.busy = true;
    chooseCandidate(candidates[0]!, host);
    expect(commits).toEqual([]);
    expect(state.candidates).toBe(candidates);
  });
});
