import { useEffect, useRef, useState } from 'react';
import { readAssets } from '../store/store';
import type { SceneNode } from '../scene/types';
import { friendlyError } from '../platform/friendlyError';
import { MessageLine } from '../platform/MessageLines';
import type { AssetRecord } from '../geometry/importedMesh';
import { reduceAsset } from '../geometry/reduceAsset';
import { defaultReductionRatio, reductionRatios } from '../geometry/reduceMesh';
import { ReductionReview, type ShownMesh } from './ReductionReview';

export const applyFailedMessage =
  'The change could not be saved. Your current model is unchanged; close the preview to review the editor message.';

export interface ReductionPanelProps {
  /** The one selected `mesh` node. */
  node: SceneNode;
  disabled: boolean;
  /** Commits the node pointing at the reduced asset; false when the commit failed. */
  onApply(reduced: AssetRecord): Promise<boolean>;
}

/** A lighter copy of the selected mesh's asset, previewed in a review and applied as one revision. */
export function ReductionPanel({ node, disabled, onApply }: ReductionPanelProps) {
  const [ratio, setRatio] = useState(defaultReductionRatio);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const [source, setSource] = useState<AssetRecord | null>(null);
  const [reduced, setReduced] = useState<AssetRecord | null>(null);
  const [shown, setShown] = useState<ShownMesh>('reduced');
  const [built, setBuilt] = useState(false);
  const controllerRef = useRef<AbortController | null>(null);

  // Leaving the panel (another part, another asset) stops a running preview.
  useEffect(() => () => controllerRef.current?.abort(), []);

  const preview = async () => {
    const controller = new AbortController();
    controllerRef.current = controller;
    setWorking(true);
    setError('');
    try {
      const [record] = await readAssets(node.assetId === undefined ? [] : [node.assetId]);
      if (!record) throw new Error('An imported asset is missing. Open a .pelmox package that includes its assets.');
      setSource(record);
      const next = await reduceAsset(record, ratio, controller.signal);
      if (controller.signal.aborted) return;
      setShown('reduced');
      setBuilt(false);
      setReduced(next);
    } catch (failure) {
      if (!controller.signal.aborted) setError(friendlyError(failure));
    } finally {
      if (controllerRef.current === controller) controllerRef.current = null;
      setWorking(false);
    }
  };

  const apply = async (record: AssetRecord) => {
    setWorking(true);
    setError('');
    try {
      if (await onApply(record)) setReduced(null);
      else setError(applyFailedMessage);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setWorking(false);
    }
  };

  return (
    <details className="mesh-panel reduction-panel">
      <summary>Reduce mesh polygons</summary>
      <p className="help">
        Make a lighter copy while preserving texture coordinates and material seams. The target may be limited by shape detail.
        Review before applying; Undo restores the original.
      </p>
      <label className="field-label">
        Triangles to keep
        <select
          aria-label="Reduction amount"
          value={ratio}
          disabled={working || disabled}
          onChange={(event) => setRatio(Number(event.target.value))}
        >
          {reductionRatios.map((value) => (
            <option key={value} value={value}>
              {value * 100}%
            </option>
          ))}
        </select>
      </label>
      {working && reduced === null ? (
        <button type="button" onClick={() => controllerRef.current?.abort()}>
          Cancel reduction
        </button>
      ) : (
        <button type="button" disabled={disabled || working} onClick={() => void preview()}>
          Preview polygon reduction
        </button>
      )}
      {reduced === null && <MessageLine kind="error" text={error} />}
      {reduced && source && (
        <ReductionReview
          node={node}
          source={source}
          reduced={reduced}
          shown={shown}
          working={working}
          disabled={disabled}
          built={built}
          error={error}
          onShow={setShown}
          onBuilt={setBuilt}
          onApply={() => void apply(reduced)}
          onDiscard={() => {
            setReduced(null);
            setError('');
          }}
        />
      )}
    </details>
  );
}
