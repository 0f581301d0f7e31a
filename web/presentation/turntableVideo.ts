/** Recording the turntable video: the container the platform offers and the recording's byte cap. */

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

const videoMimeTypes = ['video/mp4;codecs=avc1.42E01E', 'video/webm;codecs=vp8', 'video/webm', 'video/mp4'] as const;

/** The first recording type the platform supports; empty when it cannot record a canvas. */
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
