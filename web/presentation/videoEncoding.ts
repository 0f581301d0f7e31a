/**
 * The turntable video through the platform's video encoder (WebCodecs): every frame is drawn,
 * encoded and stamped at its place in the video, so the video's length and frame count never
 * depend on how fast the scene draws. Mediabunny writes the container.
 *
 * An encoder's rate control starts coarse: WebKitGTK's VP8 encoder spent a third of the bytes
 * of a settled key frame on its first one and lost the colour of a dark background in it. So the
 * first picture is encoded once as a lead-in that is left out of the video, and the video's first
 * frame follows as a fresh key frame from the settled encoder.
 */
import {
  BufferTarget,
  EncodedPacket,
  EncodedVideoPacketSource,
  Mp4OutputFormat,
  Output,
  WebMOutputFormat,
  type VideoCodec,
} from 'mediabunny';
import { cancellableDelay } from './cancellableDelay';
import { maxVideoBytes, pickVideoMimeType, videoBitsPerSecond, videoFrameRate, videoMessages } from './turntableVideo';

/**
 * In the order of preference: H.264 in MP4 where the platform has it, else VP8 or VP9 in WebM.
 * Each level covers the largest video, 1080 × 1080 at 24 frames per second and 5 Mbit/s.
 */
const codecChoices: readonly { codec: VideoCodec; name: string }[] = [
  { codec: 'avc', name: 'avc1.640028' }, // High profile, level 4
  { codec: 'avc', name: 'avc1.42E028' }, // Constrained Baseline profile, level 4
  { codec: 'vp8', name: 'vp8' },
  { codec: 'vp9', name: 'vp09.00.40.08' }, // profile 0, level 4, 8 bits
];

export interface VideoEncoding {
  codec: VideoCodec;
  config: VideoEncoderConfig;
}

/**
 * The first codec the platform's encoder takes at this size; none without WebCodecs.
 * WebKitGTK sets up its media framework on the first media query but not on the first encoder
 * query, which then aborts the page's process; a media query first makes the encoder safe to ask.
 */
export async function pickVideoEncoding(width: number, height: number): Promise<VideoEncoding | null> {
  if (typeof VideoEncoder !== 'function' || typeof VideoFrame !== 'function') return null;
  document.createElement('video').canPlayType('video/mp4');
  for (const { codec, name } of codecChoices) {
    const config: VideoEncoderConfig = {
      codec: name,
      width,
      height,
      bitrate: videoBitsPerSecond,
      framerate: videoFrameRate,
      alpha: 'discard',
      // MP4 keeps the H.264 parameter sets in its header.
      ...(codec === 'avc' ? { avc: { format: 'avc' as const } } : {}),
    };
    try {
      if ((await VideoEncoder.isConfigSupported(config)).supported) return { codec, config };
    } catch {
      // Not this one.
    }
  }
  return null;
}

export interface FrameJob {
  /** Frames in all. */
  total: number;
  /** Draws frame `index` into the frame canvas. */
  draw: (index: number) => void;
  /** Fails the job when the frames can no longer be drawn. */
  check: () => void;
  signal: AbortSignal;
  progress: (share: number) => void;
}

const frameMicroseconds = 1_000_000 / videoFrameRate;
/** A key frame every two seconds, for seeking. */
const keyFrameInterval = 2 * videoFrameRate;
/** Frames waiting in the encoder at most before the next is drawn, which bounds the memory they hold. */
const maxQueuedFrames = 4;

/**
 * Encodes `total` frames of `frames` (the frame canvas), each drawn just before it is taken, at
 * 24 frames per second: MP4 for H.264, WebM otherwise. Fails beyond 64 MiB; an encoder failure
 * is a failed recording. A failed or cancelled job releases the encoder.
 */
export async function encodeFrames(frames: HTMLCanvasElement, encoding: VideoEncoding, job: FrameJob): Promise<Blob> {
  const format = encoding.codec === 'avc' ? new Mp4OutputFormat({ fastStart: 'in-memory' }) : new WebMOutputFormat();
  const target = new BufferTarget();
  const output = new Output({ format, target });
  const source = new EncodedVideoPacketSource(encoding.codec);
  output.addVideoTrack(source, { frameRate: videoFrameRate });

  let encodedBytes = 0;
  let failed = false;
  let written: Promise<void> = Promise.resolve();
  // The encoder describes its stream with its first chunk, the lead-in's; the first chunk kept passes it on.
  let decoderConfig: VideoDecoderConfig | undefined;
  let described = false;
  const encoder = new VideoEncoder({
    output: (chunk, meta) => {
      decoderConfig = meta?.decoderConfig ?? decoderConfig;
      if (chunk.timestamp < 0) return; // the lead-in
      encodedBytes += chunk.byteLength;
      const packet = EncodedPacket.fromEncodedChunk(chunk);
      const packetMeta = described ? undefined : { decoderConfig };
      described = true;
      written = written
        .then(() => source.add(packet, packetMeta))
        .catch(() => {
          failed = true;
        });
    },
    error: () => {
      failed = true;
    },
  });
  const encode = async (timestamp: number, keyFrame: boolean) => {
    const frame = new VideoFrame(frames, { timestamp: Math.round(timestamp), duration: Math.round(frameMicroseconds) });
    try {
      encoder.encode(frame, { keyFrame });
    } finally {
      frame.close();
    }
    while (encoder.encodeQueueSize > maxQueuedFrames) {
      await new Promise((resolve) => encoder.addEventListener('dequeue', resolve, { once: true }));
    }
    if (failed) throw new Error(videoMessages.failed);
  };

  try {
    await encoderStep(output.start());
    encoder.configure(encoding.config);
    for (let index = 0; index < job.total; index += 1) {
      job.signal.throwIfAborted();
      job.check();
      job.draw(index);
      // The first picture goes in twice: as the lead-in, then as the video's first frame.
      if (index === 0) await encoderStep(encode(-frameMicroseconds, true));
      await encoderStep(encode(index * frameMicroseconds, index % keyFrameInterval === 0));
      if (encodedBytes > maxVideoBytes) throw new Error(videoMessages.tooLarge);
      job.progress((index + 1) / job.total);
      // The page gets a turn between frames, so it stays responsive and cancellable.
      await cancellableDelay(0, job.signal);
    }
    await encoderStep(encoder.flush());
    await written;
    if (failed) throw new Error(videoMessages.failed);
    await encoderStep(output.finalize());
    job.signal.throwIfAborted();
  } catch (failure) {
    await output.cancel().catch(() => undefined);
    throw failure;
  } finally {
    if (encoder.state !== 'closed') encoder.close();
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
