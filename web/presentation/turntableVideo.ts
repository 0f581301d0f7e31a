/**
 * The turntable video's rules: frame rate, bit rate, size and byte caps, the recorder's
 * container, and the check of a finished video's length against the chosen duration.
 */
import { BlobSource, Input, MP4, WEBM } from 'mediabunny';

export const videoFrameRate = 24;
export const videoBitsPerSecond = 5_000_000;
/** Longer side of a video at most. */
export const videoSizeCap = 1080;
export const maxVideoBytes = 67_108_864;
/** Recorder time slice, so the byte cap is checked as the recording grows. */
export const videoSliceMs = 250;
export const videoEncodingLimitMs = 5000;

export const videoMessages = {
  unavailable: 'Video recording is unavailable here. Export the PNG frame sequence instead.',
  tooLarge: 'Video exceeded 64 MB.',
  failed: 'Video recording failed. Try the PNG frame sequence.',
  hidden: 'Keep the presentation visible while recording. The video was canceled.',
  timedOut: 'Video encoding timed out.',
  empty: 'The device produced an empty video. Use PNG frames instead.',
} as const;

/** The sentence for a finished video shorter than the chosen duration. */
export function shortVideoMessage(seconds: number, asked: number): string {
  return `The video came out ${seconds.toFixed(1)} seconds long instead of ${asked}. Use PNG frames instead.`;
}

/** How far a video may fall short of its duration: a recorder stops a few frame intervals after its last frame. */
const videoLengthTolerance = 0.25;

/** Frames of a turntable of `seconds`, one full turn. */
export function turntableFrameTotal(seconds: number): number {
  return Math.round(seconds * videoFrameRate);
}

/**
 * Reads the finished video's length from its container and refuses one that falls short of
 * `seconds`, so a video that lost its frames is never saved as a success. A file that cannot
 * be read back is a failed recording.
 */
export async function checkVideoLength(video: Blob, seconds: number): Promise<void> {
  let length: number;
  const input = new Input({ source: new BlobSource(video), formats: [MP4, WEBM] });
  try {
    length = await input.computeDuration();
  } catch {
    throw new Error(videoMessages.failed);
  } finally {
    input.dispose();
  }
  if (length < seconds - videoLengthTolerance) throw new Error(shortVideoMessage(length, seconds));
}

const videoMimeTypes = ['video/mp4;codecs=avc1.42E01E', 'video/webm;codecs=vp8', 'video/webm', 'video/mp4'] as const;

/** The first recording type of the platform's media recorder; empty when it cannot record a canvas. */
export function pickVideoMimeType(): string {
  if (typeof MediaRecorder === 'undefined' || typeof HTMLCanvasElement === 'undefined') return '';
  if (typeof HTMLCanvasElement.prototype.captureStream !== 'function') return '';
  return videoMimeTypes.find((type) => MediaRecorder.isTypeSupported(type)) ?? '';
}

/** The file extension for a recorded video's MIME type. */
export function videoExtension(type: string): 'mp4' | 'webm' {
  return type.includes('mp4') ? 'mp4' : 'webm';
}

/** The recorder's data chunks, kept within the byte cap; the first failure sticks. */
export class VideoChunks {
  private readonly chunks: Blob[] = [];
  private total = 0;
  private failure = '';

  add(chunk: Blob): void {
    if (this.failure) return;
    this.total += chunk.size;
    if (this.total > maxVideoBytes) this.failure = videoMessages.tooLarge;
    else this.chunks.push(chunk);
  }

  fail(message: string): void {
    this.failure ||= message;
  }

  throwIfFailed(): void {
    if (this.failure) throw new Error(this.failure);
  }

  blob(type: string): Blob {
    return new Blob(this.chunks, { type });
  }
}
