/**
 * The turntable video through the platform's video encoder (WebCodecs): every frame is drawn,
 * encoded and stamped at its place in the video, so the video's length and frame count never
 * depend on how fast the scene draws. Mediabunny encodes the canvas and writes the container.
 */
import {
  BufferTarget,
  CanvasSource,
  getFirstEncodableVideoCodec,
  Mp4OutputFormat,
  Output,
  Quality,
  WebMOutputFormat,
  type VideoCodec,
} from 'mediabunny';
import { cancellableDelay } from './cancellableDelay';
import { maxVideoBytes, pickVideoMimeType, videoBitsPerSecond, videoFrameRate, videoMessages } from './turntableVideo';

/** In the order of preference: H.264 in MP4 where the platform has it, else VP8 or VP9 in WebM. */
const codecPreference: readonly VideoCodec[] = ['avc', 'vp8', 'vp9'];

const quality = new Quality({ bitrate: videoBitsPerSecond });

export interface VideoEncoding {
  codec: VideoCodec;
  width: number;
  height: number;
}

/**
 * The first codec the platform's encoder takes at this size; none without WebCodecs.
 * WebKitGTK sets up its media framework on the first media query but not on the first encoder
 * query, which then aborts the page's process; a media query first makes the encoder safe to ask.
 */
export async function pickVideoEncoding(width: number, height: number): Promise<VideoEncoding | null> {
  if (typeof VideoEncoder !== 'function' || typeof VideoFrame !== 'function') return null;
  document.createElement('video').canPlayType('video/mp4');
  try {
    const codec = await getFirstEncodableVideoCodec([...codecPreference], { width, height, quality });
    return codec ? { codec, width, height } : null;
  } catch {
    return null;
  }
}

export interface FrameJob {
  /** Frames in all. */
  total: number;
  /** Draws frame `index` into the canvas. */
  draw: (index: number) => void;
  /** Fails the job when the frames can no longer be drawn. */
  check: () => void;
  signal: AbortSignal;
  progress: (share: number) => void;
}

/**
 * Encodes `total` frames of `canvas`, each drawn just before it is taken, at 24 frames per
 * second: MP4 for H.264, WebM otherwise. Fails beyond 64 MiB; an encoder failure is a failed
 * recording. A failed or cancelled job releases the encoder.
 */
export async function encodeFrames(canvas: HTMLCanvasElement, encoding: VideoEncoding, job: FrameJob): Promise<Blob> {
  const format = encoding.codec === 'avc' ? new Mp4OutputFormat({ fastStart: 'in-memory' }) : new WebMOutputFormat();
  const target = new BufferTarget();
  const output = new Output({ format, target });
  let encodedBytes = 0;
  const source = new CanvasSource(canvas, {
    codec: encoding.codec,
    quality,
    onEncodedPacket: (packet) => {
      encodedBytes += packet.data.byteLength;
    },
  });
  output.addVideoTrack(source, { frameRate: videoFrameRate });
  try {
    await encoderStep(output.start());
    for (let index = 0; index < job.total; index += 1) {
      job.signal.throwIfAborted();
      job.check();
      job.draw(index);
      // The frame is taken from the canvas at once, before anything else can draw into it.
      await encoderStep(source.add(index / videoFrameRate, 1 / videoFrameRate));
      if (encodedBytes > maxVideoBytes) throw new Error(videoMessages.tooLarge);
      job.progress((index + 1) / job.total);
      // The page gets a turn between frames, so it stays responsive and cancellable.
      await cancellableDelay(0, job.signal);
    }
    await encoderStep(output.finalize());
    job.signal.throwIfAborted();
  } catch (failure) {
    await output.cancel().catch(() => undefined);
    throw failure;
  }
  const video = target.buffer;
  if (!video) throw new Error(videoMessages.empty);
  if (video.byteLength > maxVideoBytes) throw new Error(videoMessages.tooLarge);
  return new Blob([video], { type: format.mimeType });
}

/** A step of the encoder or the writer; its failure is a failed recording. */
async function encoderStep<T>(step: Promise<T>): Promise<T> {
  try {
    return await step;
  } catch {
    throw new Error(videoMessages.failed);
  }
}

/** Whether this platform can make a turntable video of this size, by its encoder or its recorder. */
export async function canRecordVideo(width: number, height: number): Promise<boolean> {
  return (await pickVideoEncoding(width, height)) !== null || pickVideoMimeType() !== '';
}
