/**
 * AI runs: the text of the prompt field (and an optional reference image) becomes a new
 * revision of the open project. A run picks generation or edit, calls the provider, turns
 * the reply into a checked document and test-builds it. The first model of an empty project
 * is committed at once; a change to an existing model only ever becomes a proposal that
 * waits for the user's review.
 *
 * Everything the studio root owns (provider call, test build, commit, state setters) is
 * handed in, so the run has no React in it.
 */
import { maxPromptLength, maxProviderLength, type Revision } from '../history/history';
import type { SceneOperation } from '../scene/operations';
import type { PartId, SceneDocument } from '../scene/types';
import { runStudioTask, type TaskHost } from '../platform/studioTask';
import {
  compareProvidersMessage,
  maxComparedProviders,
  settleCandidate,
  stopWorkingCandidates,
  workingCandidates,
  type CompareCandidate,
} from './compare';
import { applyReviewedProposal, validateEditProposalText, type EditOptions } from './editProposal';
import { applyGeneratedScene, parseGeneratedScene } from './generatedScene';
import { runMessages } from './prompts';
import { stopped, type ProviderCall } from './providerCall';
import { missingKeyMessage, usesServerKey, type ProviderSettingsMap } from './providerSettings';
import { getProvider, type ProviderId } from './providers';
import type { ReviewProposal, RunResult } from './runResult';

export const initialPrompt = 'A retro rocket ship with three fins and a round window';
export const maxPromptChars = 12_000;

export const stoppedNotice = 'Generation stopped. Your current model is unchanged.';
export const emptyModelMessage = 'The AI returned an empty model. Your current model is unchanged.';
export const projectChangedMessage = 'The project changed. Request a new preview.';

export const replaceModelScope = 'Replace current model';
export const wholeModelScope = 'Whole model, respecting locks';

/** The newest document and open project, for stale checks. */
export interface LatestProject {
  doc: SceneDocument | null;
  projectId: string | null;
}

// ---------------------------------------------------------------------------------------------
// Controls of the create section

export interface PrimaryButtonState {
  busy: boolean;
  compare: boolean;
  editMode: boolean;
  hasDocument: boolean;
}

export function primaryButtonLabel({ busy, compare, editMode, hasDocument }: PrimaryButtonState): string {
  if (busy) return 'Working…';
  if (compare) return 'Compare models ↗';
  return editMode && hasDocument ? 'Apply change ↗' : 'Generate model ↗';
}

export interface PrimaryButtonGate {
  controlsDisabled: boolean;
  dragging: boolean;
  keysReady: boolean;
  prompt: string;
}

export function primaryButtonDisabled({ controlsDisabled, dragging, keysReady, prompt }: PrimaryButtonGate): boolean {
  return controlsDisabled || dragging || !keysReady || prompt.trim() === '';
}

/** What an edit may target when it starts. */
export interface ScopeChoice {
  /** Features chosen in the feature scope panel; they override the selection. */
  chosenFeatureIds: readonly PartId[];
  selectedIds: readonly PartId[];
}

/** The words after "Edit" on the edit switch. */
export function editScopeWords({ chosenFeatureIds, selectedIds }: ScopeChoice): string {
  if (chosenFeatureIds.length > 0) return 'chosen features';
  if (selectedIds.length > 1) return 'selected parts';
  return selectedIds.length === 1 ? 'selected part only' : 'current model';
}

export function editSwitchLabel(choice: ScopeChoice): string {
  return `Edit ${editScopeWords(choice)}`;
}

/** The switch shows ticked only while there is a model to edit. */
export function editSwitchChecked(editMode: boolean, hasDocument: boolean): boolean {
  return editMode && hasDocument;
}

/** The chosen features, else the selection, else every root part of the model. */
export function editScopeIds({ chosenFeatureIds, selectedIds }: ScopeChoice, target: SceneDocument): PartId[] {
  if (chosenFeatureIds.length > 0) return [...chosenFeatureIds];
  if (selectedIds.length > 0) return [...selectedIds];
  return target.nodes.map((node) => node.id);
}

/** The review's words for what an edit may change; a count stands as a plain number. */
export function editScopeText({ chosenFeatureIds, selectedIds }: ScopeChoice): string {
  if (chosenFeatureIds.length > 0) return `${chosenFeatureIds.length} chosen features`;
  if (selectedIds.length > 0) return `${selectedIds.length} selected parts`;
  return wholeModelScope;
}

// ---------------------------------------------------------------------------------------------
// One provider's run

/** What a run snapshots when it starts; compared providers share one snapshot. */
export interface RunInputs extends ScopeChoice {
  /** The prompt field as typed. */
  prompt: string;
  editMode: boolean;
  /** The current document of the open project, or null for an empty project. */
  current: SceneDocument | null;
  projectId: string | null;
  preservePlacement: boolean;
  allowStructure: boolean;
  /** The attached reference image's data URL. */
  image: string | null;
  providerSettings: ProviderSettingsMap;
  /** The page runs inside the desktop host. */
  native: boolean;
  /** The same-origin server holds an OpenAI key. */
  serverKey: boolean;
}

export interface RunServices {
  callProvider(id: ProviderId, call: ProviderCall, system: string, user: string, signal?: AbortSignal): Promise<string>;
  /** Builds the document once as a test; any build failure is raised. */
  checkBuildable(doc: SceneDocument, signal?: AbortSignal): Promise<SceneDocument>;
  /** Milliseconds on a steady clock. */
  now(): number;
}

/** A checked result of the reply before its test build. */
interface Outcome {
  doc: SceneDocument;
  operations: SceneOperation[];
  scope: string;
}

export async function runProvider(
  id: ProviderId,
  signal: AbortSignal | undefined,
  inputs: RunInputs,
  services: RunServices,
): Promise<RunResult> {
  const provider = getProvider(id);
  const settings = inputs.providerSettings.get(provider.id) ?? {
    model: provider.defaultModel,
    baseUrl: provider.defaultBaseUrl ?? '',
    apiKey: '',
  };
  const viaServer = usesServerKey(provider.id, settings, inputs);
  const missingKey = missingKeyMessage(provider, settings, viaServer);
  if (missingKey !== null) throw new Error(missingKey);

  const { current } = inputs;
  const options: EditOptions = {
    scopeIds: current ? editScopeIds(inputs, current) : [],
    preservePlacement: inputs.preservePlacement,
    allowStructure: inputs.allowStructure,
  };
  // Whether this run edits (the switch is on and the model has a root part) is decided there.
  const messages = runMessages({ editMode: inputs.editMode, current, prompt: inputs.prompt, options });

  const call: ProviderCall = {
    ...settings,
    ...(inputs.image !== null ? { image: inputs.image } : {}),
    ...(viaServer ? { useServerKey: true } : {}),
  };
  const start = services.now();
  const reply = await services.callProvider(provider.id, call, messages.system, messages.user, signal);

  const outcome: Outcome =
    messages.mode === 'edit' && current
      ? { ...validateEditProposalText(current, reply, options), scope: editScopeText(inputs) }
      : generatedOutcome(current, reply);

  await services.checkBuildable(outcome.doc, signal);
  if (signal?.aborted) throw stopped();

  const revision: Revision = {
    prompt: inputs.prompt.trim().slice(0, maxPromptLength),
    provider: `${provider.label} · ${settings.model}`.slice(0, maxProviderLength),
    ms: services.now() - start,
    doc: outcome.doc,
  };
  if (current === null) return { revision };
  return {
    revision,
    review: {
      base: current,
      projectId: inputs.projectId,
      operations: outcome.operations,
      revision,
      scope: outcome.scope,
    },
  };
}

/**
 * A generated model: as it came for an empty project, else as a replacement of the current
 * model through the guarded applier, so a model with locked parts cannot be replaced.
 */
function generatedOutcome(current: SceneDocument | null, reply: string): Outcome {
  const generated = parseGeneratedScene(reply);
  const { doc, operations } = current ? applyGeneratedScene(current, generated) : { doc: generated, operations: [] };
  if (doc.nodes.length === 0) throw new Error(emptyModelMessage);
  return { doc, operations, scope: replaceModelScope };
}

// ---------------------------------------------------------------------------------------------
// The run of the primary button

/** The run as the studio root sees it when the button is pressed. */
export interface PromptRun extends RunInputs {
  compare: boolean;
  /** Compared providers in the order they were ticked. */
  compareProviders: readonly ProviderId[];
  /** The selected provider. */
  provider: ProviderId;
  /** The desktop key load has ended (always true in a browser). */
  keysReady: boolean;
}

export interface RunHost extends TaskHost, RunServices {
  setCandidates(update: (list: readonly CompareCandidate[]) => CompareCandidate[]): void;
  /** Opens the review dialog. */
  setProposal(proposal: ReviewProposal): void;
  commitRevision(revision: Revision): void;
  /** The latest document and open project (the root's `latestRef`). */
  latest(): LatestProject;
}

/**
 * The handler of the primary button and of Ctrl/Cmd+Enter: one long task that ends in a
 * committed first model, a pending review, a filled candidate list, or nothing changed.
 */
export async function runPrompt(run: PromptRun, host: RunHost): Promise<void> {
  // The button is disabled until the keys are loaded; the shortcut waits for them too.
  if (host.blocked() || host.abortRef.current || !run.keysReady || run.prompt.trim() === '') return;
  const ids = run.compare ? [...new Set(run.compareProviders)] : [run.provider];
  if (ids.length === 0 || ids.length > maxComparedProviders) {
    host.setError(compareProvidersMessage);
    return;
  }
  await runStudioTask(
    host,
    { cancellable: true, refuseWhileAborting: true, cancelledNotice: stoppedNotice },
    async (signal) => {
      host.setCandidates(() => (run.compare ? workingCandidates(ids) : []));
      if (run.compare) await compareRuns(ids, run, host, signal);
      else await singleRun(ids[0] ?? run.provider, run, host, signal);
    },
  );
}

async function singleRun(id: ProviderId, run: PromptRun, host: RunHost, signal: AbortSignal | undefined): Promise<void> {
  const result = await runProvider(id, signal, run, host);
  if (result.review) host.setProposal(result.review);
  else commitFirstModel(result.revision, host);
}

/** Each provider's card follows its own run; after a stop, only cards still working show "Stopped". */
async function compareRuns(
  ids: readonly ProviderId[],
  run: PromptRun,
  host: RunHost,
  signal: AbortSignal | undefined,
): Promise<void> {
  await Promise.all(
    ids.map(async (id) => {
      try {
        const item = await runProvider(id, signal, run, host);
        if (!signal?.aborted) host.setCandidates((list) => settleCandidate(list, { id, state: 'done', item }));
      } catch (error) {
        const text = host.friendlyError(error);
        if (!signal?.aborted) host.setCandidates((list) => settleCandidate(list, { id, state: 'error', error: text }));
      }
    }),
  );
  if (signal?.aborted) {
    host.setCandidates(stopWorkingCandidates);
    host.setNotice(stoppedNotice);
  }
}

/**
 * A result made for an empty project is committed without review only while the project is
 * still empty; a model that has appeared since must not be replaced unreviewed (nor past its locks).
 */
function commitFirstModel(revision: Revision, host: Pick<RunHost, 'latest' | 'commitRevision'>): void {
  if (host.latest().doc !== null) throw new Error(projectChangedMessage);
  host.commitRevision(revision);
}

/**
 * The stale check of a proposal against the latest project: the document to commit, or the
 * sentence that refuses it. The review dialog's accept runs it before and after its test build.
 */
export function proposalAgainstLatest(proposal: ReviewProposal, latest: LatestProject): SceneDocument {
  if (latest.doc === null) throw new Error(projectChangedMessage);
  return applyReviewedProposal(proposal.base, latest.doc, proposal.projectId, latest.projectId, proposal.operations);
}

export interface ChooseHost {
  /** A task runs or the controls are disabled. */
  blocked(): boolean;
  latest(): LatestProject;
  setProposal(proposal: ReviewProposal): void;
  commitRevision(revision: Revision): void;
  setCandidates(update: (list: readonly CompareCandidate[]) => CompareCandidate[]): void;
  setError(text: string): void;
  friendlyError(error: unknown): string;
}

/**
 * A compare card's button: a result with a review opens the review dialog once it is known
 * not to be stale; a first model is committed at once. The list is cleared on success and
 * kept on failure.
 */
export function chooseCandidate(candidate: CompareCandidate, host: ChooseHost): void {
  const { item } = candidate;
  if (!item || host.blocked()) return;
  try {
    if (item.review) {
      proposalAgainstLatest(item.review, host.latest());
      host.setProposal(item.review);
    } else {
      commitFirstModel(item.revision, host);
    }
    host.setCandidates(() => []);
  } catch (error) {
    host.setError(host.friendlyError(error));
  }
}
