import { useCallback, useState } from 'react';
import { noMessages, withError, withNotice, type StudioMessages } from '../platform/studioMessages';

/** The studio's message lines and their two setters, stable for the page's life. */
export function useStudioMessages() {
  const [messages, setMessages] = useState<StudioMessages>(noMessages);
  const setError = useCallback((text: string) => setMessages((current) => withError(current, text)), []);
  const setNotice = useCallback((text: string) => setMessages((current) => withNotice(current, text)), []);
  return { messages, setError, setNotice };
}
