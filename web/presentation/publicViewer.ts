/**
 * Where compact viewer links point: the hosted page that runs this front end. A build can name
 * it with VITE_PUBLIC_VIEWER_ADDRESS; without one (or with one that is no absolute http(s)
 * address) links point at the page's own origin, which serves the viewer page too.
 */
const configuredAddress: string | undefined = import.meta.env.VITE_PUBLIC_VIEWER_ADDRESS;

/** The configured address when it is an absolute http(s) address, else `origin` + "/". */
export function resolvePublicViewerAddress(configured: string | undefined, origin: string): string {
  const text = configured?.trim() ?? '';
  if (text) {
    try {
      const address = new URL(text);
      if (address.protocol === 'https:' || address.protocol === 'http:') return address.href;
    } catch {
      // Not an address: the page's own origin serves the viewer.
    }
  }
  return `${origin}/`;
}

export function publicViewerAddress(): string {
  return resolvePublicViewerAddress(configuredAddress, window.location.origin);
}

/** The viewer page without a snapshot, where a recipient opens a viewer file. */
export function viewerPageAddress(base: string): string {
  const address = new URL(base);
  address.search = '?view=1';
  address.hash = '';
  return address.href;
}
