import { describe, expect, it } from 'vitest';
import { resolvePublicViewerAddress, viewerPageAddress } from './publicViewer';

const browser = { origin: 'http://127.0.0.1:4173', native: false };
const desktop = { origin: 'pelmox://localhost', native: true };
const desktopDevelopment = { origin: 'http://127.0.0.1:5173', native: true };

describe('public viewer address', () => {
  it.each([
    // A configured web address serves every build.
    [' https://view.example.org/pelmox/ ', browser, 'https://view.example.org/pelmox/'],
    ['https://view.example.org/pelmox/', desktop, 'https://view.example.org/pelmox/'],
    ['HTTP://View.Example.org:8080', desktop, 'http://view.example.org:8080/'],
    ['https://view.example.org/app/?x=1#top', desktopDevelopment, 'https://view.example.org/app/?x=1#top'],
    // Without one, a browser page points at its own origin...
    [undefined, browser, 'http://127.0.0.1:4173/'],
    ['', browser, 'http://127.0.0.1:4173/'],
    [undefined, { origin: 'https://pelmox.example', native: false }, 'https://pelmox.example/'],
    // ...and the desktop program at nothing, whatever its own pages' origin.
    [undefined, desktop, null],
    ['', desktop, null],
    [undefined, desktopDevelopment, null],
    // A value that is no address a recipient can open counts as none.
    ['not an address', browser, 'http://127.0.0.1:4173/'],
    ['javascript:alert(1)', browser, 'http://127.0.0.1:4173/'],
    ['not an address', desktop, null],
    ['javascript:alert(1)', desktop, null],
    ['pelmox://localhost/', desktop, null],
    ['file:///srv/pelmox/index.html', desktop, null],
    ['data:text/html,<p>viewer</p>', desktop, null],
    ['//view.example.org/', desktop, null],
    ['/index.html', desktop, null],
    ['https://user:secret@view.example.org/', desktop, null],
    ['https://user@view.example.org/', browser, 'http://127.0.0.1:4173/'],
    // A browser page whose own origin no recipient can open has none either.
    [undefined, { origin: 'null', native: false }, null],
  ])('configured %j on %j gives %j', (configured, site, expected) => {
    expect(resolvePublicViewerAddress(configured, site)).toBe(expected);
  });

  it('opens the empty viewer page with view=1 and no fragment', () => {
    expect(viewerPageAddress('https://view.example.org/app/?x=2#v1=abc')).toBe('https://view.example.org/app/?view=1');
  });
});
