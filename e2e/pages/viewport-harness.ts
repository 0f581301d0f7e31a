// A bare page around one `Viewport`, for browser scenarios and the view's benchmark. It counts
// and times every draw, can look at the pixels of the next draw, and fakes the page being hidden.
import { workerLogs } from './trackWorkers';
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Scene, type WebGLRenderer } from 'three';
import globalCss from '../../web/studio/global.css?raw';
import type { BuiltModel } from '../../web/geometry/build';
import { buildInWorker } from '../../web/store/storedBuild';
import { disposeTree } from '../../web/geometry/disposeTree';
import { sceneOf } from '../../web/geometry/testScenes';
import { exampleScene } from '../../web/scene/examples';
import { normalizeScene } from '../../web/scene/schema';
import type { SceneDocument } from '../../web/scene/types';
import type { ViewName } from '../../web/viewport/framing';
import { captureThumbnail, renderComponentThumbnail, type CaptureFunction } from '../../web/viewport/thumbnails';
import { Viewport, type ViewportProps } from '../../web/viewport/Viewport';

/** A box that shows its colour flat, whatever the light: black, lit only by its own glow. */
const colorBox = (color: string, position: [number, number, number]) => ({
  type: 'box',
  params: { width: 0.8, height: 0.8, depth: 0.8 },
  position,
  material: { color: '#000000', emissive: color, metalness: 0, roughness: 1 },
});

const axesParts = () => [
  colorBox('#ff0000', [1.5, 0, 0]),
  colorBox('#00ff00', [0, 0, 1.5]),
  colorBox('#0000ff', [0, 1.5, 0]),
  colorBox('#000000', [-1.5, 0, 0]),
];

/** Documents by name; each call makes a new document object, so setting one always rebuilds. */
const documents = {
  basketball: () => normalizeScene(exampleScene('basketball')),
  robot: () => normalizeScene(exampleScene('robot')),
  /** Red towards +X, green towards +Z, blue towards +Y, so each view shows them in other places; a black box towards −X. */
  axes: () => sceneOf(axesParts()),
  axesHidden: () => sceneOf(axesParts().map((part) => ({ ...part, hidden: true }))),
  /** 300 parts in a 15 × 20 field: boxes, spheres and cylinders between square extrusions. */
  parts300: () =>
    sceneOf(
      Array.from({ length: 300 }, (_, i) => {
        const position = [(i % 15) * 0.4 - 2.8, 0.15, Math.floor(i / 15) * 0.4 - 3.8];
        const material = { color: ['#d77932', '#36a8bb', '#e2e9e8'][i % 3] };
        return i % 2 === 1
          ? { type: 'extrude', params: { points: [[0, 0], [0.3, 0], [0.3, 0.3], [0, 0.3]], depth: 0.3 }, position, material }
          : { type: ['box', 'sphere', 'cylinder'][(i / 2) % 3], params: { width: 0.3, height: 0.3, depth: 0.3, radius: 0.15 }, position, material };
      }),
    ),
  /** 168 spheres of 2,976 triangles: 499,968 triangles. */
  triangles500k: () =>
    sceneOf(
      Array.from({ length: 168 }, (_, i) => ({
        type: 'sphere',
        params: { radius: 0.18 },
        position: [(i % 14) * 0.4 - 2.6, 0.2 + Math.floor(i / 84) * 0.4, Math.floor((i % 84) / 14) * 0.4 - 1],
        material: { color: '#36a8bb' },
      })),
    ),
  /** 301 nodes, which the build worker's normaliser refuses. */
  refused: () =>
    ({ version: 2, units: 'm', nodes: Array.from({ length: 101 }, () => ({ type: 'group', children: [{ type: 'box' }, { type: 'box' }] })) }) as unknown as SceneDocument,
} satisfies Record<string, () => SceneDocument>;

export type DocumentName = keyof typeof documents;

/** Pixel counts and centroids per colour class, centroids relative to the centre in widths/heights. */
export interface PixelSample {
  width: number;
  height: number;
  classes: Record<'red' | 'green' | 'blue' | 'orange', { count: number; x: number; y: number }>;
}

/** Hue classes of bright, saturated pixels (tone mapping shifts colours, but not out of their class). */
function classify(r: number, g: number, b: number): keyof PixelSample['classes'] | null {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  if (max < 120 || (max - min) / max < 0.45) return null;
  const chroma = max - min;
  const sector = max === r ? ((g - b) / chroma + 6) % 6 : max === g ? (b - r) / chroma + 2 : (r - g) / chroma + 4;
  const hue = sector * 60;
  if (hue < 12 || hue >= 340) return 'red';
  if (hue >= 15 && hue < 45) return 'orange';
  if (hue >= 80 && hue < 160) return 'green';
  if (hue >= 220 && hue < 265) return 'blue';
  return null;
}

function samplePixels(source: CanvasImageSource, width: number, height: number): PixelSample {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.drawImage(source, 0, 0, width, height);
  const data = context.getImageData(0, 0, width, height).data;
  const classes = {} as PixelSample['classes'];
  for (const name of ['red', 'green', 'blue', 'orange'] as const) classes[name] = { count: 0, x: 0, y: 0 };
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 4;
      const name = classify(data[i]!, data[i + 1]!, data[i + 2]!);
      if (!name) continue;
      const entry = classes[name];
      entry.count += 1;
      entry.x += x / width - 0.5;
      entry.y += y / height - 0.5;
    }
  }
  for (const entry of Object.values(classes)) {
    if (entry.count > 0) {
      entry.x /= entry.count;
      entry.y /= entry.count;
    }
  }
  return { width, height, classes };
}

/** Every draw of the view's renderer: when, how long, and a pixel sample when one was asked for. */
interface DrawLog {
  count: number;
  times: number[];
  durations: number[];
  /** Called once, at the end of the next draw, with the view's canvas. */
  waiting: Array<(canvas: HTMLCanvasElement) => void>;
}

const draws: DrawLog = { count: 0, times: [], durations: [], waiting: [] };
const viewRenderers = new Set<WebGLRenderer>();
let drawStart = 0;
// The renderer calls these around every draw of a scene; only the view's own canvas counts.
Scene.prototype.onBeforeRender = () => {
  drawStart = performance.now();
};
Scene.prototype.onAfterRender = (renderer: WebGLRenderer) => {
  if (!renderer.domElement.closest('.viewport')) return;
  viewRenderers.add(renderer);
  draws.count += 1;
  draws.times.push(drawStart);
  draws.durations.push(performance.now() - drawStart);
  draws.waiting.splice(0).forEach((next) => next(renderer.domElement));
};

let hidden = false;
Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });

interface Reports {
  /** Each `onRoot`: the built model's name and whether its document is the one set last, or null. */
  roots: Array<{ name: string; current: boolean } | null>;
  selects: Array<[string | null, boolean]>;
  transforms: Array<[string, unknown]>;
  dragging: boolean[];
  /** When each model was reported, performance.now(). */
  rootTimes: number[];
}

const reports: Reports = { roots: [], selects: [], transforms: [], dragging: [], rootTimes: [] };
let capture: CaptureFunction | null = null;
let shownModel: BuiltModel | null = null;
let currentDoc: SceneDocument | null = null;
/** The first draw after the latest model was reported. */
let modelDraw: Promise<PixelSample> | null = null;
let armed: Promise<PixelSample> | null = null;

const style = document.createElement('style');
style.textContent = `${globalCss}\n.harness-stage { position: relative; width: 480px; height: 320px; }`;
document.head.append(style);
const stage = document.createElement('div');
stage.className = 'harness-stage';
document.body.append(stage);
const root = createRoot(stage);

let props: ViewportProps = {};

function render() {
  flushSync(() => root.render(createElement(Viewport, props)));
}

const callbacks: ViewportProps = {
  onRoot: (...shown) => {
    const [model, doc] = shown;
    shownModel = model;
    reports.roots.push(model ? { name: model.name, current: doc === currentDoc } : null);
    if (!model) return;
    reports.rootTimes.push(performance.now());
    modelDraw = harness.nextDraw();
  },
  onCapture: (next) => {
    capture = next;
  },
  onSelect: (path, additive) => reports.selects.push([path, additive]),
  onTransform: (path, change) => reports.transforms.push([path, change]),
  onTransformBatch: (changes) => reports.transforms.push(['batch', changes]),
  onDragging: (active) => reports.dragging.push(active),
};

async function decode(blob: Blob) {
  const bitmap = await createImageBitmap(blob);
  const sample = samplePixels(bitmap, bitmap.width, bitmap.height);
  bitmap.close();
  return { type: blob.type, ...sample };
}

const harness = {
  workers: workerLogs,
  reports,
  draws: () => ({ count: draws.count, times: draws.times.slice(), durations: draws.durations.slice() }),

  /** (Re)mounts the view with the harness's callbacks and the given settings. */
  mount(settings: { doc?: DocumentName | null; view?: ViewName; selection?: string[]; gizmo?: boolean } = {}) {
    currentDoc = settings.doc ? documents[settings.doc]() : null;
    props = {
      ...callbacks,
      doc: currentDoc,
      view: settings.view ?? 'perspective',
      selection: settings.selection ?? [],
      ...(settings.gizmo === false && { onTransform: undefined }),
    };
    render();
  },

  /** Unmounts the view at once, so its last report is in before the next scenario counts. */
  unmount() {
    props = {};
    flushSync(() => root.render(null));
  },

  set(settings: { doc?: DocumentName | null; view?: ViewName; selection?: string[] }) {
    if (settings.doc !== undefined) currentDoc = settings.doc ? documents[settings.doc]() : null;
    props = {
      ...props,
      doc: currentDoc,
      ...(settings.view && { view: settings.view }),
      ...(settings.selection && { selection: settings.selection }),
    };
    render();
  },

  /** The pixels of the first draw after the latest model arrived. */
  modelDraw: () => modelDraw,

  /**
   * Resolves with the draw count once `frames` animation frames in a row passed without a
   * draw: the view has settled. Counted in frames, not time, as the view draws only in them.
   */
  quiet(frames = 10): Promise<number> {
    return new Promise((resolve) => {
      let count = draws.count;
      let still = 0;
      const tick = () => {
        if (draws.count === count) still += 1;
        else [count, still] = [draws.count, 0];
        if (still >= frames) resolve(count);
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  },

  /** Resolves with the draw count after `frames` more animation frames. */
  afterFrames(frames: number): Promise<number> {
    return new Promise((resolve) => {
      let left = frames;
      const tick = () => {
        left -= 1;
        if (left <= 0) resolve(draws.count);
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  },

  /** The pixels of the next draw of the view. */
  nextDraw(): Promise<PixelSample> {
    return new Promise((resolve) => draws.waiting.push((canvas) => resolve(samplePixels(canvas, canvas.width, canvas.height))));
  },

  resize(width: number, height: number) {
    stage.style.width = `${width}px`;
    stage.style.height = `${height}px`;
  },

  /**
   * Milliseconds from setting a document to: its model being reported, the end of the first
   * draw that shows it, and the next animation frame after that draw (the frame on screen).
   */
  async timeToFirstFrame(doc: DocumentName) {
    const start = performance.now();
    let reportedAt = 0;
    const reported = new Promise<number>((resolve) => {
      const onRoot = props.onRoot!;
      props = {
        ...props,
        onRoot: (...shown) => {
          onRoot(...shown);
          if (!shown[0]) return;
          draws.waiting.push(() => {
            const drawn = performance.now();
            requestAnimationFrame(() => resolve(drawn));
          });
          reportedAt = performance.now();
        },
      };
    });
    harness.set({ doc });
    const drawn = await reported;
    const presented = performance.now();
    props = { ...props, onRoot: callbacks.onRoot };
    render();
    return { reported: reportedAt - start, drawn: drawn - start, presented: presented - start };
  },

  /** Starts waiting for the next draw now, to be collected with `armed` after pointer input. */
  arm() {
    armed = harness.nextDraw();
  },

  armed: () => armed,

  setHidden(value: boolean) {
    hidden = value;
    document.dispatchEvent(new Event('visibilitychange'));
  },

  text(selector: string): string | null {
    return stage.querySelector(selector)?.textContent ?? null;
  },

  canvasRect() {
    const rect = stage.querySelector('canvas')!.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  },

  /** GPU geometries and textures the view's renderer holds. */
  memory() {
    const renderer = [...viewRenderers].at(-1);
    return renderer ? { ...renderer.info.memory } : null;
  },

  loseContext() {
    const canvas = stage.querySelector('canvas')!;
    (canvas.getContext('webgl2') as WebGL2RenderingContext).getExtension('WEBGL_lose_context')!.loseContext();
  },

  /** Mounts a fresh view in a page whose canvases give no WebGL. */
  mountWithoutWebgl(doc: DocumentName) {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
      return kind.startsWith('webgl') ? null : getContext.call(this, kind as '2d', ...(rest as []));
    } as typeof getContext;
    try {
      flushSync(() => root.render(null));
      harness.mount({ doc });
    } finally {
      HTMLCanvasElement.prototype.getContext = getContext;
    }
  },

  async captureView() {
    if (!capture) throw new Error('no capture function');
    return decode(await capture());
  },

  /** Builds a document and renders component pictures of it `times` times, keeping the last. */
  async componentPictures(doc: DocumentName, times: number) {
    const model = await buildInWorker(documents[doc]());
    try {
      const sizes = new Set<string>();
      let last: Blob | null = null;
      for (let i = 0; i < times; i += 1) {
        last = await renderComponentThumbnail(model);
        const bitmap = await createImageBitmap(last);
        sizes.add(`${bitmap.width}x${bitmap.height}`);
        bitmap.close();
      }
      return { sizes: [...sizes], last: await decode(last!) };
    } finally {
      disposeTree(model);
    }
  },

  /** A picture of a 600 × 300 canvas through a web view whose encoder gives `encoder`. */
  async pictureWith(encoder: 'png' | 'none') {
    const toBlob = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (this: HTMLCanvasElement, callback: BlobCallback) {
      if (encoder === 'none') callback(null);
      else toBlob.call(this, callback, 'image/png');
    };
    try {
      const source = document.createElement('canvas');
      source.width = 600;
      source.height = 300;
      const context = source.getContext('2d')!;
      context.fillStyle = '#ff2020';
      context.fillRect(0, 0, 600, 300);
      return await decode(await captureThumbnail(source));
    } catch (error) {
      return { error: (error as Error).message };
    } finally {
      HTMLCanvasElement.prototype.toBlob = toBlob;
    }
  },

  shownModelName: () => shownModel?.name ?? null,
};

declare global {
  interface Window {
    viewportHarness: typeof harness;
  }
}

window.viewportHarness = harness;
document.title = 'Viewport harness ready';
