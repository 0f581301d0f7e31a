/**
 * The presentation preview: a WebGL renderer (tone-mapped, soft shadows, room environment
 * lighting) drawing the presentation stage into a canvas inside `host`, on demand only.
 */
import { ACESFilmicToneMapping, PCFShadowMap, PMREMGenerator, WebGLRenderer, type Object3D, type WebGLRenderTarget } from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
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
import type { PresentationSettings, ViewerCamera } from './settings';

export const presentationCanvasLabel = 'Presentation preview. Drag to orbit; pinch or scroll to zoom.';
export const presentationContextLostMessage = 'Graphics context was lost. Close and reopen the presentation workspace.';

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
      if (document.hidden) return;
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
    if (this.disposed) return;
    const width = Math.max(this.host.clientWidth, 1);
    const height = Math.max(this.host.clientHeight, 1);
    this.renderer.setSize(width, height, false);
    this.stage.camera.aspect = width / height;
    this.stage.camera.updateProjectionMatrix();
    this.stage.dirty = true;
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

/** Gives the WebGL context back at once and removes the canvas. */
function releaseRenderer(renderer: WebGLRenderer): void {
  renderer.dispose();
  renderer.forceContextLoss();
  renderer.domElement.remove();
}
