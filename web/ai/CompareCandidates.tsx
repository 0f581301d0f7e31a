import { Viewport } from '../viewport/Viewport';
import { candidateActionLabel, candidateChoosable, candidateStatus, type CompareCandidate } from './compare';
import { getProvider, shortLabel } from './providers';

export const generatingText = 'Generating your model…';

export interface CompareCandidatesProps {
  candidates: readonly CompareCandidate[];
  /** A task runs: no result can be chosen yet. */
  taskRunning: boolean;
  onChoose(candidate: CompareCandidate): void;
}

/** The compared providers' results side by side on the stage, each with its own view. */
export function CompareCandidates({ candidates, taskRunning, onChoose }: CompareCandidatesProps) {
  return (
    <div className="comparisons">
      {candidates.map((candidate) => (
        <article className="candidate" key={candidate.id} aria-label={shortLabel(getProvider(candidate.id))}>
          <header>
            <strong>{shortLabel(getProvider(candidate.id))}</strong>
            <span>{candidateStatus(candidate)}</span>
          </header>
          <div className="candidate-view">
            {candidate.state === 'done' && candidate.item ? (
              <Viewport doc={candidate.item.revision.doc} disabled />
            ) : candidate.state === 'error' ? (
              <p className="candidate-message error" role="alert">
                {candidate.error}
              </p>
            ) : (
              <p className="candidate-message" role="status">
                {generatingText}
              </p>
            )}
          </div>
          <button
            type="button"
            className="primary"
            disabled={!candidateChoosable(candidate, taskRunning)}
            onClick={() => onChoose(candidate)}
          >
            {candidateActionLabel(candidate)}
          </button>
        </article>
      ))}
    </div>
  );
}
