/**
 * The presentation preview: a WebGL renderer (tone-mapped, soft shadows, room environment
 * lighting) drawing the presentation stage into a canvas inside `host`, on demand only.
 */
import { ACESFilmicToneMapping, Color, PCFShadowMap, PMREMGenerator, Vector3, WebGLRenderer, type Object3D, type WebGLRenderTarget } from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
import { releaseRenderer } from '../viewport/releaseRenderer';
import { renderFrame, startFrameLoop } from '../viewport/renderLoop';
import {
  applyStageSettings,
  createPresentationStage,
  disposeStage,
  fitStage,
  setStageModel,
  stageView,
  type PresentationStage,
} from './presentationStage';
import { cancellableDelay, settleWithin } from './cancellableDelay';
import { outputSize, type PresentationSettings, type ViewerCamera } from './settings';
import { FrameArchive, frameAngle, turntableFrameCount } from './turntableFrames';
import {
  checkVideoLength,
  pickVideoMimeType,
  turntableFrameTotal,
  VideoChunks,
  videoBitsPerSecond,
  videoEncodingLimitMs,
  videoFrameRate,
  videoMessages,
  videoSizeCap,
  videoSliceMs,
} from './turntableVideo';
import { encodeFrames, pickVideoEncoding } from './videoEncoding';
import { VideoFrameCanvas } from './videoFrameCanvas';

export const presentationCanvasLabel = 'Presentation preview. Drag to orbit; pinch or scroll to zoom.';
export const presentationContextLostMessage = 'Graphics context was lost. Close and reopen the presentation workspace.';
export const previewBusyMessage = 'Wait for the presentation preview to finish.';
export const imageEncodingMessage = 'Image encoding failed.';
/** Longer side of a turntable frame at most. */
export const frameSizeCap = 512;

const upAxis = new Vector3(0, 1, 0);

/** Longest step fed to damping and auto-rotation, so neither jumps after a pause. */
const maxFrameSeconds = 0.1;

export class PresentationRenderer {
  readonly host: HTMLElement;
  readonly renderer: WebGLRenderer;
  readonly stage: PresentationStage;
  private readonly environment: WebGLRenderTarget;
  private readonly observer: ResizeObserver;
  private readonly stopLoop: () => void;
  private readonly lost: (event: Event) => void;
  private lastTick = performance.now();
  private disposed = false;
  /** An export owns the drawing buffer: the loop does not draw and `resize` is ignored. */
  private exporting = false;

  /** Throws when WebGL is unavailable. */
  constructor(host: HTMLElement, settings: PresentationSettings, onError: (message: string) => void) {
    this.host = host;
    const renderer = new WebGLRenderer({ alpha: true, antialias: true });
    this.renderer = renderer;
    renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
    renderer.toneMapping = ACESFilmicToneMapping;
    renderer.shadowMap.enabled = true;
    renderer.shadowMap.type = PCFShadowMap;
    const canvas = renderer.domElement;
    canvas.setAttribute('aria-label', presentationCanvasLabel);
    host.appendChild(canvas);

    try {
      this.stage = createPresentationStage(canvas, settings);
      const filter = new PMREMGenerator(renderer);
      const room = new RoomEnvironment();
      this.environment = filter.fromScene(room, 0.04);
      room.dispose();
      filter.dispose();
    } catch (error) {
      releaseRenderer(renderer);
      throw error;
    }
    this.stage.scene.environment = this.environment.texture;

    this.lost = (event) => {
      event.preventDefault();
      onError(presentationContextLostMessage);
    };
    canvas.addEventListener('webglcontextlost', this.lost);
    this.observer = new ResizeObserver(() => this.resize());
    this.observer.observe(host);
    this.apply(settings);
    this.resize();

    this.stopLoop = startFrameLoop(() => {
      const now = performance.now();
      const elapsed = Math.min((now - this.lastTick) / 1000, maxFrameSeconds);
      this.lastTick = now;
      if (document.hidden || this.exporting) return;
      const moved = this.stage.controls.update(elapsed);
      renderFrame(this.stage, moved, false, () => this.draw());
    });
  }

  get settings(): PresentationSettings {
    return this.stage.settings;
  }

  apply(settings: PresentationSettings): void {
    applyStageSettings(this.stage, settings);
    this.renderer.toneMappingExposure = settings.exposure;
    this.renderer.setClearColor(settings.background, settings.transparent ? 0 : 1);
  }

  /** Takes ownership of a built tree and frames it; throws when nothing of it is visible. */
  setModel(root: Object3D, view?: ViewerCamera): void {
    setStageModel(this.stage, root, view);
    this.draw();
  }

  fit(): void {
    fitStage(this.stage);
  }

  view(): ViewerCamera {
    return stageView(this.stage);
  }

  rotate(on: boolean): void {
    this.stage.controls.autoRotate = on;
    this.stage.dirty = true;
  }

  draw(): void {
    this.renderer.render(this.stage.scene, this.stage.camera);
    this.stage.dirty = false;
  }

  /** The drawing buffer follows the host's size; the canvas's shown size is the style sheet's. */
  resize(): void {
    if (this.disposed || this.exporting) return;
    const width = Math.max(this.host.clientWidth, 1);
    const height = Math.max(this.host.clientHeight, 1);
    this.renderer.setSize(width, height, false);
    this.stage.camera.aspect = width / height;
    this.stage.camera.updateProjectionMatrix();
    this.stage.dirty = true;
  }

  /**
   * Runs `job` with the drawing buffer at the exact output size (longer side at most `cap`) and
   * pixel ratio 1, then gives the user back their view, whatever the outcome.
   */
  async output<T>(cap: number, signal: AbortSignal, job: () => Promise<T>): Promise<T> {
    signal.throwIfAborted();
    if (!this.stage.root || this.exporting || this.disposed) throw new Error(previewBusyMessage);
    this.exporting = true;
    const { camera, controls, scene, center } = this.stage;
    const position = camera.position.clone();
    const controlsEnabled = controls.enabled;
    const pixelRatio = this.renderer.getPixelRatio();
    const background = scene.background;
    controls.enabled = false;
    try {
      const { width, height } = outputSize(this.settings, cap);
      this.renderer.setPixelRatio(1);
      this.renderer.setSize(width, height, false);
      camera.aspect = width / height;
      camera.updateProjectionMatrix();
      return await job();
    } finally {
      this.exporting = false;
      if (!this.disposed) {
        camera.position.copy(position);
        camera.lookAt(center);
        scene.background = background;
        controls.enabled = controlsEnabled;
        this.renderer.setPixelRatio(pixelRatio);
        this.resize();
        this.draw();
      }
    }
  }

  /** The current picture as PNG. */
  png(): Promise<Blob> {
    this.draw();
    return new Promise((resolve, reject) => {
      this.renderer.domElement.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(imageEncodingMessage))), 'image/png');
    });
  }

  /** The still at the settings' resolution. */
  image(signal: AbortSignal): Promise<Blob> {
    return this.output(this.settings.pixels, signal, async () => {
      const still = await this.png();
      signal.throwIfAborted();
      return still;
    });
  }

  /** The turntable frame archive: one PNG every 10° about the vertical axis, as a ZIP. */
  frames(signal: AbortSignal, progress: (share: number) => void): Promise<Blob> {
    return this.output(frameSizeCap, signal, async () => {
      const { camera, center } = this.stage;
      const offset = camera.position.clone().sub(center);
      const archive = new FrameArchive();
      for (let index = 0; index < turntableFrameCount; index += 1) {
        signal.throwIfAborted();
        camera.position.copy(offset).applyAxisAngle(upAxis, frameAngle(index)).add(center);
        camera.lookAt(center);
        archive.add(new Uint8Array(await (await this.png()).arrayBuffer()));
        progress((index + 1) / turntableFrameCount);
        // The page gets a turn between frames, so it stays responsive and cancellable.
        await cancellableDelay(0, signal);
      }
      signal.throwIfAborted();
      return archive.zip();
    });
  }

  /**
   * One full turn about the vertical axis on the solid background, `seconds` long at 24 frames
   * per second. Each picture is drawn, then copied into the frame canvas that the video is taken
   * from. With the platform's video encoder every frame is drawn and encoded in turn, so the video
   * is whole however slowly the scene draws; without one, the media recorder records the frame
   * canvas as it is drawn. Either way the finished video's length is checked before it counts.
   */
  video(seconds: number, signal: AbortSignal, progress: (share: number) => void): Promise<Blob> {
    return this.output(videoSizeCap, signal, async () => {
      const { width, height } = outputSize(this.settings, videoSizeCap);
      const encoding = await pickVideoEncoding(width, height);
      const type = encoding ? '' : pickVideoMimeType();
      if (!encoding && !type) throw new Error(videoMessages.unavailable);
      signal.throwIfAborted();
      const { scene, camera, center } = this.stage;
      scene.background = new Color(this.settings.background);
      const frames = new VideoFrameCanvas(width, height);
      const offset = camera.position.clone().sub(center);
      const turn = (share: number) => {
        camera.position.copy(offset).applyAxisAngle(upAxis, share * 2 * Math.PI).add(center);
        camera.lookAt(center);
        this.draw();
        frames.copy(this.renderer.domElement);
      };
      const check = () => {
        if (this.disposed || document.hidden) throw new Error(videoMessages.hidden);
      };
      const total = turntableFrameTotal(seconds);
      const video = encoding
        ? await encodeFrames(frames.canvas, encoding, { total, draw: (index) => turn(index / total), check, signal, progress })
        : await this.record(frames.canvas, type, seconds, turn, check, signal, progress);
      signal.throwIfAborted();
      if (video.size === 0) throw new Error(videoMessages.empty);
      await checkVideoLength(video, seconds);
      signal.throwIfAborted();
      progress(1);
      return video;
    });
  }

  /**
   * The recorder's video where the platform has no video encoder: the frame canvas recorded while
   * the turn follows elapsed time, so a slow device records fewer frames but the whole turn.
   */
  private async record(
    frames: HTMLCanvasElement,
    type: string,
    seconds: number,
    turn: (share: number) => void,
    check: () => void,
    signal: AbortSignal,
    progress: (share: number) => void,
  ): Promise<Blob> {
    turn(0);
    const stream = frames.captureStream(videoFrameRate);
    const chunks = new VideoChunks();
    let recorder: MediaRecorder | undefined;
    try {
      const active = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond });
      recorder = active;
      active.ondataavailable = (event) => chunks.add(event.data);
      active.onerror = () => chunks.fail(videoMessages.failed);
      const stopped = new Promise<Blob>((resolve) => {
        active.onstop = () => resolve(chunks.blob(active.mimeType || type));
      });
      active.start(videoSliceMs);
      const start = performance.now();
      const duration = seconds * 1000;
      for (let elapsed = 0; elapsed < duration; elapsed = performance.now() - start) {
        signal.throwIfAborted();
        check();
        chunks.throwIfFailed();
        const share = Math.min(elapsed / duration, 1);
        turn(share);
        progress(share);
        await cancellableDelay(1000 / videoFrameRate, signal);
      }
      active.stop();
      const video = await settleWithin(stopped, videoEncodingLimitMs, signal, videoMessages.timedOut);
      chunks.throwIfFailed();
      return video;
    } finally {
      if (recorder && recorder.state !== 'inactive') recorder.stop();
      for (const track of stream.getTracks()) track.stop();
    }
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopLoop();
    this.observer.disconnect();
    this.renderer.domElement.removeEventListener('webglcontextlost', this.lost);
    disposeStage(this.stage);
    this.environment.dispose();
    releaseRenderer(this.renderer);
  }
}
