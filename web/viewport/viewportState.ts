/** One mounted view: its stage with a WebGL renderer, environment lighting and a canvas. */
import { ACESFilmicToneMapping, PMREMGenerator, WebGLRenderer, type WebGLRenderTarget } from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
import { releaseRenderer } from './releaseRenderer';
import { createStage, disposeStage, type ViewportStage } from './viewportStage';

export const webglUnavailableMessage =
  'WebGL is unavailable. Enable hardware acceleration or use another device. You can still save the scene JSON.';
export const contextLostMessage = 'Graphics context was lost. Reload to restore the viewport; your project is saved locally.';
export const viewLabel = '3D model. Drag to orbit, scroll or pinch to zoom, tap a part to select it.';

export interface ViewportState extends ViewportStage {
  renderer: WebGLRenderer;
  /** The pre-filtered room lighting, freed with the view. */
  environment: WebGLRenderTarget;
}

/**
 * Sets up a view inside `container`: renderer (antialiased, pixel ratio at most 2, ACES Filmic),
 * its canvas, room environment lighting and the stage. Throws when WebGL is unavailable.
 */
export function createViewportState(container: HTMLElement): ViewportState {
  const renderer = new WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
  renderer.toneMapping = ACESFilmicToneMapping;
  const canvas = renderer.domElement;
  canvas.setAttribute('aria-label', viewLabel);
  container.appendChild(canvas);
  try {
    const stage = createStage(canvas);
    const filter = new PMREMGenerator(renderer);
    const room = new RoomEnvironment();
    const environment = filter.fromScene(room, 0.04);
    room.dispose();
    filter.dispose();
    stage.scene.environment = environment.texture;
    return { ...stage, renderer, environment };
  } catch (error) {
    releaseRenderer(renderer);
    throw error;
  }
}

/** Frees everything the view holds and removes the canvas; its WebGL context goes just after the next frame. */
export function disposeViewportState(state: ViewportState): void {
  disposeStage(state);
  state.environment.dispose();
  releaseRenderer(state.renderer);
}
