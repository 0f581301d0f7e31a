import { useEffect, useRef } from 'react';
import { bringIntoView } from './scrolling';

export interface MessageLineProps {
  kind: 'error' | 'notice';
  text: string;
  /** Moves on with every message shown, so that even a repeated message is brought into view again. */
  shown?: number;
}

/**
 * One message line of a panel or dialog: an error line (alert) or a notice line (status), only
 * while it has text. Panels and dialogs scroll, and their lines may sit far from the control
 * that caused them: a new message is brought into view, so the result of an action is never
 * left out of sight.
 */
export function MessageLine({ kind, text, shown = 0 }: MessageLineProps) {
  const lineRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (text) bringIntoView(lineRef.current);
  }, [text, shown]);

  if (!text) return null;
  return (
    <div className={kind} role={kind === 'error' ? 'alert' : 'status'} ref={lineRef}>
      {text}
    </div>
  );
}

export interface MessageLinesProps {
  error?: string;
  notice?: string;
  shown?: number;
}

/** The error line followed by the notice line. */
export function MessageLines({ error = '', notice = '', shown }: MessageLinesProps) {
  return (
    <>
      <MessageLine kind="error" text={error} shown={shown} />
      <MessageLine kind="notice" text={notice} shown={shown} />
    </>
  );
}
