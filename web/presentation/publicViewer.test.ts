import { describe, expect, it } from 'vitest';
import { resolvePublicViewerAddress, viewerPageAddress } from './publicViewer';

describe('public viewer address', () => {
  it.each([
    [undefined, 'http://127.0.0.1:4173/'],
    ['', 'http://127.0.0.1:4173/'],
    ['not an address', 'http://127.0.0.1:4173/'],
    ['javascript:alert(1)', 'http://127.0.0.1:4173/'],
    [' https://view.example.org/pelmox/ ', 'https://view.example.org/pelmox/'],
  ])('configured %j gives %s', (configured, expected) => {
    expect(resolvePublicViewerAddress(configured, 'http://127.0.0.1:4173')).toBe(expected);
  });

  it('opens the empty viewer page with view=1 and no fragment', () => {
    expect(viewerPageAddress('https://view.example.org/app/?x=2#v1=abc')).toBe('https://view.example.org/app/?view=1');
  });
});
