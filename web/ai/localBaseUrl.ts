export const localUrlFormMessage = 'Use an HTTP(S) server URL without credentials, query, or fragment.';
export const remoteHttpMessage =
  'Remote servers must use HTTPS. HTTP is supported only for loopback and the Android emulator host.';

/** Hosts that plain HTTP may reach: this machine, and the host machine as an Android emulator sees it. */
const plainHttpHosts: ReadonlySet<string> = new Set(['localhost', '127.0.0.1', '[::1]', '10.0.2.2']);

/**
 * The local server's base URL, normalised and without trailing "/", or an error. A "?" or "#"
 * counts as a query or fragment even when nothing follows it.
 */
export function checkLocalBaseUrl(text: string): string {
  const url = new URL(text);
  const plain = url.protocol === 'http:';
  if (
    (!plain && url.protocol !== 'https:') ||
    url.username !== '' ||
    url.password !== '' ||
    url.href.includes('?') ||
    url.href.includes('#')
  ) {
    throw new Error(localUrlFormMessage);
  }
  if (plain && !plainHttpHosts.has(url.hostname)) throw new Error(remoteHttpMessage);
  return url.href.replace(/\/+$/, '');
}
