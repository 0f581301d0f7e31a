import { useId, useMemo, useRef, useState } from 'react';
import { formatReviewValue, reviewChanges, reviewLabel, type ReviewChange } from '../scene/reviewDiff';
import { friendlyError } from '../platform/friendlyError';
import { MessageLine } from '../platform/MessageLines';
import { useModalDialog } from '../platform/useModalDialog';
import { Viewport } from '../viewport/Viewport';
import type { ReviewProposal } from './runResult';

export const reviewTitle = 'Review AI changes';
export const rejectLabel = 'Reject changes';
export const acceptLabel = 'Accept changes';
export const validatingLabel = 'Validating changes…';
export const reviewIntro =
  'Your saved project is unchanged. Accepting adds one step to the same undo history as manual edits. Unaccepted previews are discarded when closed or reloaded.';
export const metadataOnlyText = 'Only scene metadata or hierarchy order changed.';

export type ReviewView = 'before' | 'after';

/** "1 part affected", "2 parts affected". */
export function affectedHeading(count: number): string {
  return `${count} part${count === 1 ? '' : 's'} affected`;
}

export function previewCaption(view: ReviewView): string {
  const model = view === 'after' ? 'Proposed model' : 'Current model';
  return `Drag to orbit, pinch to zoom. ${model}. Hidden parts remain hidden; their changes are listed. Listed dimensions are local millimeters; transforms and parent scaling also affect the result.`;
}

export interface AiReviewDialogProps {
  proposal: ReviewProposal;
  /** Resolves once the change is committed; fails with the sentence to show. */
  onAccept(): Promise<void>;
  /** Drops the pending proposal, which removes the dialog. */
  onClose(): void;
}

/**
 * An AI change to the current model, shown before it reaches the history: the model before
 * and after, and every affected part field by field. Accepting commits it as one undo step;
 * rejecting drops it and nothing changes.
 */
export function AiReviewDialog({ proposal, onAccept, onClose }: AiReviewDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingId = useId();
  const [view, setView] = useState<ReviewView>('after');
  const [built, setBuilt] = useState(false);
  const [validating, setValidating] = useState(false);
  const [acceptError, setAcceptError] = useState('');
  // Read by the close requests, which may come before a render shows the new state.
  const validatingRef = useRef(false);

  const changes = useMemo(() => reviewChanges(proposal.base, proposal.revision.doc), [proposal]);

  // Escape rejects, unless an accept is being validated. Should the browser close the element on its own,
  // the proposal goes with it rather than linger unseen.
  const { onCancel, onKeyDown } = useModalDialog(dialogRef, onClose, {
    isWorking: () => validatingRef.current,
    followBrowserClose: true,
  });

  const accept = async () => {
    validatingRef.current = true;
    setValidating(true);
    setAcceptError('');
    try {
      await onAccept();
      onClose();
    } catch (error) {
      setAcceptError(friendlyError(error));
    } finally {
      validatingRef.current = false;
      setValidating(false);
    }
  };

  const reject = (
    <button type="button" disabled={validating} onClick={onClose}>
      {rejectLabel}
    </button>
  );

  return (
    <dialog ref={dialogRef} className="ai-review" aria-labelledby={headingId} onCancel={onCancel} onKeyDown={onKeyDown}>
      <header className="review-header">
        <div>
          <h2 id={headingId}>{reviewTitle}</h2>
          <p className="review-prompt">{proposal.revision.prompt}</p>
          <p className="review-meta">
            {proposal.revision.provider} · {proposal.scope}
          </p>
        </div>
        {reject}
      </header>
      <p className="review-intro">{reviewIntro}</p>

      <div className="review-columns">
        <section className="review-preview" aria-label="Change preview">
          <div className="review-views" role="group" aria-label="Shown model">
            {(['before', 'after'] as const).map((name) => (
              <button
                key={name}
                type="button"
                aria-pressed={view === name}
                disabled={validating}
                onClick={() => setView(name)}
              >
                {name === 'before' ? 'Before' : 'After'}
              </button>
            ))}
          </div>
          <div className="review-view">
            <Viewport
              doc={view === 'after' ? proposal.revision.doc : proposal.base}
              disabled
              onRoot={(...shown) => setBuilt(shown[0] !== null)}
            />
          </div>
          <p className="review-caption">{previewCaption(view)}</p>
        </section>

        <section className="review-changes" aria-label="Proposed changes">
          <h3>{affectedHeading(changes.length)}</h3>
          {changes.length === 0 ? (
            <p className="help">{metadataOnlyText}</p>
          ) : (
            changes.map((change) => <ChangeCard key={change.id} change={change} />)
          )}
        </section>
      </div>

      <footer className="review-footer pinned-footer">
        <MessageLine kind="error" text={acceptError} />
        <div className="review-actions">
          {reject}
          <button type="button" className="primary" disabled={validating || !built} onClick={() => void accept()}>
            {validating ? validatingLabel : acceptLabel}
          </button>
        </div>
      </footer>
    </dialog>
  );
}

function ChangeCard({ change }: { change: ReviewChange }) {
  return (
    <article className="review-card" aria-label={`${change.name} · ${change.kind}`}>
      <h4>
        {change.name} · {change.kind}
      </h4>
      <p className="review-id">Part ID: {change.id}</p>
      <dl>
        {change.fields.map(({ field, before, after }) => (
          <div key={field} className="review-field">
            <dt>{reviewLabel(field)}</dt>
            <dd>
              <span className="review-before">{formatReviewValue(field, before)}</span>{' '}
              <span aria-hidden="true">→</span> <span className="visually-hidden">changes to </span>
              <span className="review-after">{formatReviewValue(field, after)}</span>
            </dd>
          </div>
        ))}
      </dl>
    </article>
  );
}
