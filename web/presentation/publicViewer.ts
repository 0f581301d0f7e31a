import { isNative } from '../platform/native';

/**
 * Where compact viewer links point: the hosted page that runs this front end, named at build
 * time by VITE_PUBLIC_VIEWER_ADDRESS (both the browser and the desktop build read it). Without
 * one, a page in a browser points at its own origin, which serves the viewer page too; the
 * desktop program has none to offer, since its own pages live under a scheme no recipient can
 * open.
 */
const configuredAddress: string | undefined = import.meta.env.VITE_PUBLIC_VIEWER_ADDRESS;

/** Said where viewer links would point at no page a recipient can open. */
export const hostedViewerNeededMessage = 'Viewer links need a hosted viewer page, and this program has none: save a viewer file and send it instead.';

/** Where this page runs: its origin, and whether that is inside the desktop program. */
export interface PageSite {
  origin: string;
  native: boolean;
}

/** An absolute http(s) address without user information: one a recipient's browser can open. */
function webAddress(text: string): string | null {
  try {
    const address = new URL(text.trim());
    const web = address.protocol === 'https:' || address.protocol === 'http:';
    return web && address.username === '' && address.password === '' ? address.href : null;
  } catch {
    return null;
  }
}

/**
 * The configured address when it is a web address; else, in a browser, the page's own origin
 * when that is one; else null: this page has no viewer page to send anyone to.
 */
export function resolvePublicViewerAddress(configured: string | undefined, site: PageSite): string | null {
  const named = configured ? webAddress(configured) : null;
  if (named) return named;
  return site.native ? null : webAddress(`${site.origin}/`);
}

export function publicViewerAddress(): string | null {
  return resolvePublicViewerAddress(configuredAddress, { origin: window.location.origin, native: isNative });
}

/** The viewer page without a snapshot, where a recipient opens a viewer file. */
export function viewerPageAddress(base: string): string {
  const address = new URL(base);
  address.search = '?view=1';
  address.hash = '';
  return address.href;
}
