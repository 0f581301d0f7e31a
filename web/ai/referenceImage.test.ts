import { describe, expect, it, vi } from 'vitest';
import { friendlyError } from '../platform/friendlyError';
import {
  attachReferenceImage,
  encodeReferenceImage,
  referenceDecodeMessage,
  referenceFileMessage,
  referenceImageSize,
  type AttachHost,
  type ReferenceImage,
} from './referenceImage';

describe('referenceImageSize', () => {
  it.each([
    [3000, 1000, 1536, 512],
    [1000, 3000, 512, 1536],
    [200, 100, 200, 100],
    [1536, 1536, 1536, 1536],
    [4000, 3, 1536, 1],
    [1537, 1, 1536, 1],
  ])('draws %i × %i as %i × %i', (width, height, drawnWidth, drawnHeight) => {
    expect(referenceImageSize(width, height)).toEqual({ width: drawnWidth, height: drawnHeight });
  });
});

describe('encodeReferenceImage', () => {
  it.each([
    [5_500_000, 'the PNG'],
    [5_500_001, 'a JPEG of quality 0.9'],
  ])('sends a PNG text of %i characters as %s', (length, sent) => {
    const png = 'p'.repeat(length);
    const encode = (type: string, quality?: number) => (type === 'image/png' ? png : `${type} ${quality}`);
    expect(encodeReferenceImage(encode)).toBe(sent === 'the PNG' ? png : 'image/jpeg 0.9');
  });
});

describe('attachReferenceImage', () => {
  const picked: ReferenceImage = { name: 'sketch.webp', data: 'data:image/png;base64,AAAA' };

  function host() {
    const state: { image: ReferenceImage | null; error: string } = { image: null, error: 'old error' };
    const attach: AttachHost = {
      setReferenceImage: (image) => (state.image = image),
      setError: (text) => (state.error = text),
      friendlyError,
    };
    return { attach, state };
  }

  it.each([
    ['a GIF', 'image/gif', 10],
    ['a file without a type', '', 10],
    ['a PNG over 4,000,000 bytes', 'image/png', 4_000_001],
  ])('refuses %s before reading it and keeps the attached image', async (_label, type, size) => {
    const { attach, state } = host();
    const read = vi.fn(async () => picked);
    await attachReferenceImage(new File([new Uint8Array(size)], 'x', { type }), attach, read);
    expect(state).toEqual({ image: null, error: referenceFileMessage });
    expect(read).not.toHaveBeenCalled();
  });

  it('attaches a readable WebP of exactly 4,000,000 bytes and clears the error line', async () => {
    const { attach, state } = host();
    await attachReferenceImage(new File([new Uint8Array(4_000_000)], 'sketch.webp', { type: 'image/webp' }), attach, async () => picked);
    expect(state).toEqual({ image: picked, error: '' });
  });

  it('shows why an image could not be read', async () => {
    const { attach, state } = host();
    const read = () => Promise.reject(new Error(referenceDecodeMessage));
    await attachReferenceImage(new File([new Uint8Array(4)], 'bad.png', { type: 'image/png' }), attach, read);
    expect(state).toEqual({ image: null, error: referenceDecodeMessage });
  });

  it('does nothing without a file', async () => {
    const { attach, state } = host();
    await attachReferenceImage(undefined, attach);
    expect(state).toEqual({ image: null, error: 'old error' });
  });
});
