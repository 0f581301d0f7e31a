import { describe, expect, it } from 'vitest';
import { checkMeshImage } from './meshImage';

/** The first bytes of a PNG: signature and IHDR with the given size. */
function pngOf(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  const view = new DataView(bytes.buffer);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  view.setUint32(8, 13);
  view.setUint32(12, 0x49484452);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

const sizeMessage = 'Use an image at least 32 pixels wide and tall, up to 16 megapixels and 8192 pixels per side.';

describe('checkMeshImage', () => {
  it.each([
    [32, 32],
    [4000, 4000],
    [8192, 1953],
  ])('accepts %i × %i', (width, height) => {
    expect(() => checkMeshImage('image/png', pngOf(width, height))).not.toThrow();
  });

  it.each([
    [31, 4000],
    [8193, 100],
    [4001, 4001],
  ])('refuses %i × %i', (width, height) => {
    expect(() => checkMeshImage('image/png', pngOf(width, height))).toThrow(sizeMessage);
  });

  it('refuses other types and files over 4,000,000 bytes', () => {
    expect(() => checkMeshImage('image/webp', pngOf(64, 64))).toThrow('Choose a PNG or JPEG under 4 MB.');
    const big = new Uint8Array(4_000_001);
    big.set(pngOf(64, 64));
    expect(() => checkMeshImage('image/png', big)).toThrow('Choose a PNG or JPEG under 4 MB.');
  });

  it('refuses bytes that are not the declared type', () => {
    expect(() => checkMeshImage('image/jpeg', pngOf(64, 64))).toThrow();
  });
});
