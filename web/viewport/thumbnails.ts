/**
 * The 240 × 160 pictures of projects and components: a copy of the live view, or an off-screen
 * render of a component under a fixed camera and lights.
 */
import {
  ACESFilmicToneMapping,
  Color,
  DirectionalLight,
  HemisphereLight,
  PerspectiveCamera,
  Scene,
  Vector3,
  WebGLRenderer,
  type Object3D,
} from 'three';
import type { BuiltModel } from '../geometry/build';
import { visibleWorldBox } from '../geometry/exportGeometry';
import { fieldOfView, minFrameSize } from './framing';
import type { ViewportState } from './viewportState';
import { backgroundColor } from './viewportStage';

export const thumbnailWidth = 240;
export const thumbnailHeight = 160;
export const thumbnailUnavailableMessage = 'Thumbnail unavailable';
const thumbnailFill = '#151b22';
const thumbnailQuality = 0.75;

/** Takes a picture of what a view shows now. */
export type CaptureFunction = () => Promise<Blob>;

export interface PictureRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where a source of this size lands in the picture: whole, in proportion, centred. */
export function thumbnailRect(sourceWidth: number, sourceHeight: number): PictureRect {
  const ratio = Math.min(thumbnailWidth / sourceWidth, thumbnailHeight / sourceHeight);
  const width = sourceWidth * ratio;
  const height = sourceHeight * ratio;
  return { x: (thumbnailWidth - width) / 2, y: (thumbnailHeight - height) / 2, width, height };
}

/**
 * A 240 × 160 WebP picture of the canvas's drawing buffer. The copy is made at once, in the
 * caller's task, so a frame drawn just before is what is taken; only the encoding waits. A web
 * view that cannot encode WebP hands back another format (PNG), which is kept as it is.
 */
export function captureThumbnail(source: HTMLCanvasElement): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = thumbnailWidth;
  canvas.height = thumbnailHeight;
  const context = canvas.getContext('2d');
  if (!context) return Promise.reject(new Error(thumbnailUnavailableMessage));
  context.fillStyle = thumbnailFill;
  context.fillRect(0, 0, thumbnailWidth, thumbnailHeight);
  const rect = thumbnailRect(source.width, source.height);
  context.drawImage(source, rect.x, rect.y, rect.width, rect.height);
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error(thumbnailUnavailableMessage))),
      'image/webp',
      thumbnailQuality,
    );
  });
}

interface ThumbnailStudio {
  renderer: WebGLRenderer;
  scene: Scene;
}

let studio: ThumbnailStudio | null = null;

/**
 * The one off-screen renderer that every component picture shares, so that many pictures in a
 * row never run the page out of WebGL contexts. Made on first use, and again if its context
 * was lost. Throws when WebGL is unavailable.
 */
function thumbnailStudio(): ThumbnailStudio {
  if (studio && !studio.renderer.getContext().isContextLost()) return studio;
  studio?.renderer.dispose();
  studio = null;
  const renderer = new WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(1);
  renderer.setSize(thumbnailWidth, thumbnailHeight, false);
  renderer.toneMapping = ACESFilmicToneMapping;
  const scene = new Scene();
  scene.background = new Color(backgroundColor);
  const light = new DirectionalLight(0xffffff, 3);
  light.position.set(3, 6, 4);
  scene.add(light, new HemisphereLight(0xdfe8ff, 0x30281f, 2));
  studio = { renderer, scene };
  return studio;
}

/** The component's camera: from the front right and above, far enough for its diagonal. */
export function componentCamera(model: Object3D): PerspectiveCamera {
  const box = visibleWorldBox(model);
  const center = box.getCenter(new Vector3());
  const size = Math.max(box.getSize(new Vector3()).length(), minFrameSize);
  const camera = new PerspectiveCamera(fieldOfView, thumbnailWidth / thumbnailHeight, Math.max(0.0001, size / 1000), 100 * size + 100);
  camera.position.copy(new Vector3(1, 0.7, 1.2).normalize().multiplyScalar(size * 1.7).add(center));
  camera.lookAt(center);
  return camera;
}

/**
 * A picture of a component, rendered off screen. The caller keeps the model (and frees it); the
 * model goes back to where it was attached, if anywhere. Rejects when WebGL is unavailable,
 * rendering fails or nothing can be encoded.
 */
export function renderComponentThumbnail(model: BuiltModel): Promise<Blob> {
  let picture: Promise<Blob>;
  const parent = model.parent;
  try {
    const { renderer, scene } = thumbnailStudio();
    scene.add(model);
    try {
      renderer.render(scene, componentCamera(model));
      picture = captureThumbnail(renderer.domElement);
    } finally {
      scene.remove(model);
      parent?.add(model);
      // The draw lists would otherwise hold on to the model's objects until the next picture.
      renderer.renderLists.dispose();
    }
  } catch (error) {
    picture = Promise.reject(error instanceof Error ? error : new Error(thumbnailUnavailableMessage));
  }
  return picture;
}

/**
 * A picture of what the view shows, without the gizmo, the selection outlines and the grid:
 * they are hidden for one extra frame, copied at once, and shown again in a second frame. A view
 * that lost its context has nothing to show, and gives no picture rather than a blank one.
 */
export function captureView(state: ViewportState): Promise<Blob> {
  if (state.renderer.getContext().isContextLost()) return Promise.reject(new Error(thumbnailUnavailableMessage));
  const extras = [state.transform.getHelper(), state.highlight, state.multiHighlight, state.grid];
  const shown = extras.map((object) => object.visible);
  let picture: Promise<Blob>;
  try {
    for (const object of extras) object.visible = false;
    state.renderer.render(state.scene, state.camera);
    picture = captureThumbnail(state.renderer.domElement);
  } catch (error) {
    picture = Promise.reject(error instanceof Error ? error : new Error(thumbnailUnavailableMessage));
  } finally {
    extras.forEach((object, i) => (object.visible = shown[i] ?? object.visible));
    state.renderer.render(state.scene, state.camera);
  }
  return picture;
}
