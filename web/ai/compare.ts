/**
 * Comparing providers: the same request goes to up to three providers at once, and each
 * provider's slot on the stage follows its own run.
 */
import type { RunResult } from './runResult';
import type { ProviderId } from './providers';

export const maxComparedProviders = 3;
export const compareProvidersMessage = 'Select one to three providers to compare.';
/** What a card still working shows once the run is stopped. */
export const stoppedCandidateText = 'Stopped';

/** The compared providers as the studio opens, in the order they were ticked. */
export const initialCompareProviders: readonly ProviderId[] = ['demo', 'openai'];

export type CandidateState = 'working' | 'done' | 'error';

/** One provider's slot in compare mode. */
export interface CompareCandidate {
  id: ProviderId;
  state: CandidateState;
  /** The run result, when done. */
  item?: RunResult;
  /** The shown text, when failed. */
  error?: string;
}

/** Ticking appends the provider (never past three, never twice); unticking removes it. */
export function toggleCompared(list: readonly ProviderId[], id: ProviderId, ticked: boolean): ProviderId[] {
  if (!ticked) return list.filter((entry) => entry !== id);
  if (list.includes(id) || list.length >= maxComparedProviders) return [...list];
  return [...list, id];
}

/** An unticked provider's box is disabled while three are ticked. */
export function compareBoxDisabled(list: readonly ProviderId[], id: ProviderId): boolean {
  return !list.includes(id) && list.length >= maxComparedProviders;
}

export function workingCandidates(ids: readonly ProviderId[]): CompareCandidate[] {
  return ids.map((id) => ({ id, state: 'working' }));
}

/** The list with one provider's slot replaced; the other slots are kept as they are. */
export function settleCandidate(
  list: readonly CompareCandidate[],
  next: CompareCandidate,
): CompareCandidate[] {
  return list.map((candidate) => (candidate.id === next.id ? next : candidate));
}

/** After a stop: slots still working show "Stopped"; finished slots keep their results. */
export function stopWorkingCandidates(list: readonly CompareCandidate[]): CompareCandidate[] {
  return list.map((candidate) =>
    candidate.state === 'working' ? { id: candidate.id, state: 'error', error: stoppedCandidateText } : candidate,
  );
}

/** The card's status: the run time in seconds with one decimal when done, else the state word. */
export function candidateStatus(candidate: CompareCandidate): string {
  return candidate.state === 'done' && candidate.item
    ? `${(candidate.item.revision.ms / 1000).toFixed(1)}s`
    : candidate.state;
}

export function candidateActionLabel(candidate: CompareCandidate): string {
  return candidate.item?.review ? 'Review changes' : 'Use this model';
}

/** A card's button works once its result is in and no task runs. */
export function candidateChoosable(candidate: CompareCandidate, taskRunning: boolean): boolean {
  return candidate.state === 'done' && candidate.item !== undefined && !taskRunning;
}
