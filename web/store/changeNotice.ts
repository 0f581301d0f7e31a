/** The data-less notice that tells other views of the library to reload their lists. */

/** Type of the window event for listeners in the same page. */
export const libraryChangeEvent = 'pelmox-library';
/** Broadcast channel for other windows and tabs of the same origin. */
export const libraryChannelName = 'pelmox-library';
export const libraryChangeMessage = 'changed';

export interface ChangeChannel {
  postMessage(message: unknown): void;
  close(): void;
}

export type ChangeChannelConstructor = new (name: string) => ChangeChannel;

/**
 * Dispatches the window event and posts "changed" on the channel. It runs after a write
 * has committed, so it never fails: a lost notice only delays another view's reload,
 * while a raised error would report a stored write as failed.
 */
export function announceChange(events: EventTarget | null, Channel: ChangeChannelConstructor | null): void {
  try {
    events?.dispatchEvent(new Event(libraryChangeEvent));
  } catch {
    // Nothing to undo; see above.
  }
  if (!Channel) return;
  try {
    const channel = new Channel(libraryChannelName);
    try {
      channel.postMessage(libraryChangeMessage);
    } finally {
      channel.close();
    }
  } catch {
    // Nothing to undo; see above.
  }
}
