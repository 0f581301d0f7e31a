import type { ReviewProposal } from './aiRun';

export const waitingTitle = 'Change waiting for review';
export const waitingNote = 'Your model is unchanged. An AI change to an existing model is never applied without review.';

export interface WaitingReviewProps {
  proposal: ReviewProposal;
  onDiscard(): void;
}

/** An AI change to the current model, held back until it is reviewed; it can only be discarded here. */
export function WaitingReview({ proposal, onDiscard }: WaitingReviewProps) {
  return (
    <section className="review-waiting" aria-label={waitingTitle}>
      <h3>{waitingTitle}</h3>
      <p className="review-waiting-prompt">{proposal.revision.prompt}</p>
      <p className="help">
        {proposal.revision.provider} · {proposal.scope}
      </p>
      <p className="help">{waitingNote}</p>
      <div className="button-row">
        <button type="button" onClick={onDiscard}>
          Discard
        </button>
      </div>
    </section>
  );
}
