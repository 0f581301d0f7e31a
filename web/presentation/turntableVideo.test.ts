import { describe, expect, it } from 'vitest';
import { zeroBlob } from '../testing/zeroBlob';
import { maxVideoBytes, pickVideoMimeType, VideoChunks, videoExtension, videoMessages } from './turntableVideo';

describe('turntable video', () => {
  it('keeps chunks up to 64 MiB and fails once a chunk goes beyond', () => {
    const chunks = new VideoChunks();
    chunks.add(zeroBlob(maxVideoBytes - 1));
    chunks.add(new Blob([new Uint8Array(1)]));
    expect(() => chunks.throwIfFailed()).not.toThrow();
    chunks.add(new Blob([new Uint8Array(1)]));
    expect(() => chunks.throwIfFailed()).toThrow(videoMessages.tooLarge);
    chunks.fail(videoMessages.failed);
    expect(() => chunks.throwIfFailed()).toThrow(videoMessages.tooLarge);
    expect(chunks.blob('video/webm').size).toBe(maxVideoBytes);
  });

  it.each([
    ['video/mp4;codecs=avc1.42E01E', 'mp4'],
    ['video/webm;codecs=vp8', 'webm'],
    ['video/x-matroska', 'webm'],
  ])('%s is saved as .%s', (type, extension) => expect(videoExtension(type)).toBe(extension));

  it('offers no recording type without a media recorder', () => {
    expect(pickVideoMimeType()).toBe('');
  });
});
