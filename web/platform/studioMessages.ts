/**
 * The studio's error and notice lines tell what the latest action did. An action that starts
 * clears the error line and with it a notice left by an earlier action; a failure replaces an
 * older notice, and a notice an older failure. Every message shown is counted, so the page can
 * bring even a repeated one into view.
 */
export interface StudioMessages {
  error: string;
  notice: string;
  /** Moves on with every message shown. */
  shown: number;
}

export const noMessages: StudioMessages = Object.freeze({ error: '', notice: '', shown: 0 });

export function withError(messages: StudioMessages, text: string): StudioMessages {
  return { error: text, notice: '', shown: messages.shown + (text === '' ? 0 : 1) };
}

export function withNotice(messages: StudioMessages, text: string): StudioMessages {
  return text === '' ? { ...messages, notice: '' } : { error: '', notice: text, shown: messages.shown + 1 };
}
