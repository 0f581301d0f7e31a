import { useCallback, useEffect, useRef, useState } from 'react';
import { bringIntoView } from '../platform/scrolling';
import { noMessages, withError, withNotice, type StudioMessages } from '../platform/studioMessages';

/** The studio's message lines and their two setters, stable for the page's life. */
export function useStudioMessages() {
  const [messages, setMessages] = useState<StudioMessages>(noMessages);
  const setError = useCallback((text: string) => setMessages((current) => withError(current, text)), []);
  const setNotice = useCallback((text: string) => setMessages((current) => withNotice(current, text)), []);
  return { messages, setError, setNotice };
}

export interface MessageLinesProps {
  messages: StudioMessages;
}

/**
 * The studio's error line (alert) and notice line (status); each only while it has text. The
 * lines sit at the top of a long, scrolling panel: a new message is brought into view, so the
 * result of an action taken further down is never left unseen.
 */
export function MessageLines({ messages }: MessageLinesProps) {
  const { error, notice, shown } = messages;
  const errorRef = useRef<HTMLDivElement>(null);
  const noticeRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (shown > 0) bringIntoView(errorRef.current ?? noticeRef.current);
  }, [shown]);

  return (
    <>
      {error && (
        <div className="error" role="alert" ref={errorRef}>
          {error}
        </div>
      )}
      {notice && (
        <div className="notice" role="status" ref={noticeRef}>
          {notice}
        </div>
      )}
    </>
  );
}
