import { useId, useMemo, useRef } from 'react';
import { normalizeScene } from '../scene/schema';
import type { SceneNode } from '../scene/types';
import { MessageLine } from '../platform/MessageLines';
import { useModalDialog } from '../platform/useModalDialog';
import { Viewport } from '../viewport/Viewport';
import type { AssetRecord } from '../geometry/importedMesh';

export type ShownMesh = 'original' | 'reduced';

export interface ReductionReviewProps {
  node: SceneNode;
  source: AssetRecord;
  reduced: AssetRecord;
  shown: ShownMesh;
  working: boolean;
  /** The panel or the studio forbids applying. */
  disabled: boolean;
  built: boolean;
  error: string;
  onShow(shown: ShownMesh): void;
  onBuilt(built: boolean): void;
  onApply(): void;
  onDiscard(): void;
}

/** "12,000 → 6,000 triangles. …" with the locale's digit grouping. */
export function reductionLine(source: number, reduced: number): string {
  return `${source.toLocaleString()} → ${reduced.toLocaleString()} triangles. Material seams and open borders are retained; small details may change. Check geometry again before printing.`;
}

/** The selected mesh node alone at the origin, drawing the shown asset with the node's own material overrides. */
function reviewDocument(node: SceneNode, asset: AssetRecord) {
  return normalizeScene({
    version: 3,
    nodes: [{ ...node, assetId: asset.id, position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] }],
  });
}

/** The source mesh and its reduced copy side by side in time, before the copy is applied. */
export function ReductionReview(props: ReductionReviewProps) {
  const { node, source, reduced, shown, working, disabled, built, error } = props;
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingId = useId();

  const asset = shown === 'reduced' ? reduced : source;
  const doc = useMemo(() => reviewDocument(node, asset), [node, asset]);
  const supplemental = useMemo(() => [asset], [asset]);

  // Escape discards the preview, except while an apply runs.
  const { onCancel, onKeyDown } = useModalDialog(dialogRef, props.onDiscard, { isWorking: () => working });

  return (
    <dialog ref={dialogRef} className="ai-review reduction-review" aria-labelledby={headingId} onCancel={onCancel} onKeyDown={onKeyDown}>
      <header className="review-header">
        <h2 id={headingId}>Review polygon reduction</h2>
        <button type="button" disabled={working} onClick={props.onDiscard}>
          Discard
        </button>
      </header>
      <p className="review-intro">{reductionLine(source.triangles, reduced.triangles)}</p>
      <div className="review-views" role="group" aria-label="Shown mesh">
        {(['original', 'reduced'] as const).map((name) => (
          <button
            key={name}
            type="button"
            aria-pressed={shown === name}
            onClick={() => {
              if (name === shown) return;
              props.onBuilt(false);
              props.onShow(name);
            }}
          >
            {name === 'original' ? 'Original mesh' : 'Reduced mesh'}
          </button>
        ))}
      </div>
      <div className="review-view">
        <Viewport doc={doc} supplemental={supplemental} disabled onRoot={(...report) => props.onBuilt(report[0] !== null)} />
      </div>
      <footer className="review-footer pinned-footer">
        <MessageLine kind="error" text={error} />
        <div className="review-actions">
          <button type="button" className="primary" disabled={!built || working || disabled} onClick={props.onApply}>
            Apply reduced mesh
          </button>
        </div>
      </footer>
    </dialog>
  );
}
