/**
 * The compact viewer link: the viewer page's address with "?view=1" and the fragment "#v1="
 * followed by the whole viewer file, zlib-deflated and base64url-encoded without padding. The
 * data is inflated as a stream and cut off at one viewer file's size, so a hostile link cannot
 * make the page inflate more than that.
 */
import { maxViewerFileBytes, readViewerFile, type ViewerSnapshot } from './viewerFile';

export const maxLinkCompressedBytes = 8800;
export const maxLinkLength = 12000;

export const viewerLinkMessages = {
  tooLarge: 'This model is too large for a viewer link. Use a viewer file instead.',
  cannotWrite: 'Compact links are unavailable on this device. Save a viewer file instead.',
  fileTooLarge: 'Viewer snapshot is too large.',
  cannotRead: 'This device cannot open compact links. Ask the sender for a viewer file.',
  invalid: 'This viewer link is invalid or truncated. Ask the sender for a viewer file.',
} as const;

const linkFragment = /^#v1=[A-Za-z0-9_-]+$/;

/**
 * Every byte of a stream, failing with the link size sentence as soon as more than `limit`
 * bytes arrive, and with the signal's abort error when it aborts. A failure of the stream
 * itself fails with `unreadable` when given, else with the stream's own error. The reader is
 * always cancelled.
 */
export async function readCapped(
  stream: ReadableStream<Uint8Array>,
  limit: number,
  signal?: AbortSignal,
  unreadable?: string,
): Promise<Uint8Array<ArrayBuffer>> {
  const reader = stream.getReader();
  const cancel = () => void reader.cancel().catch(() => undefined);
  signal?.addEventListener('abort', cancel);
  try {
    const chunks: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      signal?.throwIfAborted();
      let next: ReadableStreamReadResult<Uint8Array>;
      try {
        next = await reader.read();
      } catch (error) {
        signal?.throwIfAborted();
        throw unreadable === undefined ? error : new Error(unreadable);
      }
      signal?.throwIfAborted();
      const { done, value } = next;
      if (done) break;
      total += value.byteLength;
      if (total > limit) throw new Error(viewerLinkMessages.tooLarge);
      chunks.push(value);
    }
    const joined = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      joined.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return joined;
  } finally {
    signal?.removeEventListener('abort', cancel);
    cancel();
  }
}

/** Base64url without padding. */
export function encodeBase64Url(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let start = 0; start < bytes.length; start += step) {
    binary += String.fromCharCode(...bytes.subarray(start, start + step));
  }
  return btoa(binary).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
}

/** Decodes base64url without padding; text that is not valid base64 fails with the invalid-link sentence. */
export function decodeBase64Url(text: string): Uint8Array<ArrayBuffer> {
  let binary: string;
  try {
    binary = atob(text.replaceAll('-', '+').replaceAll('_', '/'));
  } catch {
    throw new Error(viewerLinkMessages.invalid);
  }
  return Uint8Array.from(binary, (char) => char.charCodeAt(0));
}

/** The link that opens `file` on the viewer page at `baseAddress` (any query and fragment replaced). */
export async function writeViewerLink(file: Blob, baseAddress: string, signal?: AbortSignal): Promise<string> {
  if (typeof CompressionStream === 'undefined') throw new Error(viewerLinkMessages.cannotWrite);
  if (file.size > maxViewerFileBytes) throw new Error(viewerLinkMessages.fileTooLarge);
  const compressed = await readCapped(
    file.stream().pipeThrough(new CompressionStream('deflate')),
    maxLinkCompressedBytes,
    signal,
  );
  const address = new URL(baseAddress);
  address.search = '?view=1';
  address.hash = 'v1=' + encodeBase64Url(compressed);
  const link = address.href;
  if (link.length > maxLinkLength) throw new Error(viewerLinkMessages.tooLarge);
  return link;
}

/** Reads the snapshot that a link's fragment (with its "#") carries. */
export async function readViewerLink(fragment: string, signal?: AbortSignal): Promise<ViewerSnapshot> {
  if (typeof DecompressionStream === 'undefined') throw new Error(viewerLinkMessages.cannotRead);
  if (fragment.length > maxLinkLength || !linkFragment.test(fragment)) throw new Error(viewerLinkMessages.invalid);
  const compressed = decodeBase64Url(fragment.slice('#v1='.length));
  // Data that does not inflate is a link cut or altered on the way, however the platform words it.
  const file = await readCapped(
    new Blob([compressed]).stream().pipeThrough(new DecompressionStream('deflate')),
    maxViewerFileBytes,
    signal,
    viewerLinkMessages.invalid,
  );
  return readViewerFile(new Blob([file]));
}
