import { BufferTarget, EncodedPacket, EncodedVideoPacketSource, Output, WebMOutputFormat } from 'mediabunny';
import { describe, expect, it } from 'vitest';
import { zeroBlob } from '../platform/testing/zeroBlob';
import { checkVideoLength, maxVideoBytes, pickVideoMimeType, VideoChunks, videoExtension, videoMessages } from './turntableVideo';

/** A WebM of `frames` stand-in VP8 frames at 24 per second: its container is real, its pictures are not. */
async function webmOf(frames: number): Promise<Blob> {
  const output = new Output({ format: new WebMOutputFormat(), target: new BufferTarget() });
  const source = new EncodedVideoPacketSource('vp8');
  output.addVideoTrack(source, { frameRate: 24 });
  await output.start();
  for (let index = 0; index < frames; index += 1) {
    const packet = new EncodedPacket(new Uint8Array(16), index === 0 ? 'key' : 'delta', index / 24, 1 / 24);
    await source.add(packet, index === 0 ? { decoderConfig: { codec: 'vp8', codedWidth: 64, codedHeight: 64 } } : undefined);
  }
  await output.finalize();
  return new Blob([(output.target as BufferTarget).buffer!], { type: 'video/webm' });
}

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

  it('passes a video of the chosen length and refuses one that came out short, or that cannot be read', async () => {
    await expect(checkVideoLength(await webmOf(96), 4)).resolves.toBeUndefined();
    await expect(checkVideoLength(await webmOf(10), 4)).rejects.toThrow('The video came out 0.4 seconds long instead of 4. Use PNG frames instead.');
    await expect(checkVideoLength(new Blob([new Uint8Array(64)]), 4)).rejects.toThrow(videoMessages.failed);
  });

  it('offers no recording type without a media recorder', () => {
    expect(pickVideoMimeType()).toBe('');
  });
});
