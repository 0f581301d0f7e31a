import { useEffect, useRef, useState } from 'react';
import type { SceneNode } from '../scene/types';
import { shownPartColor } from './toolStates';

export interface PartColorControlProps {
  node: SceneNode;
  disabled: boolean;
  /** Commits the colour; resolves once the commit attempt is over. */
  onColor: (color: string) => Promise<unknown>;
}

/**
 * The colour of the selected part and everything inside it. While the picker is open its
 * colour is only shown; the colour the user settles on is committed once, when the picker
 * reports its change, so a drag through many colours ends in the last one.
 */
export function PartColorControl({ node, disabled, onColor }: PartColorControlProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [draft, setDraft] = useState<{ node: SceneNode; color: string } | null>(null);
  const commit = useRef(onColor);
  commit.current = onColor;

  // React's onChange follows every input event; the native change event is the settled choice.
  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    const onChange = () => void commit.current(input.value).finally(() => setDraft(null));
    input.addEventListener('change', onChange);
    return () => input.removeEventListener('change', onChange);
  }, []);

  return (
    <label className="color-control">
      Part color
      <input
        ref={inputRef}
        type="color"
        aria-label="Part color"
        value={draft?.node === node ? draft.color : shownPartColor(node)}
        disabled={disabled}
        onChange={(event) => setDraft({ node, color: event.target.value })}
      />
    </label>
  );
}
