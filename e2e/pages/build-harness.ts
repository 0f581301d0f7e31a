// A bare page for browser scenarios of builds through the real build worker.
import { workerLogs } from './trackWorkers';
import type { DataTexture, Mesh, MeshStandardMaterial, Object3D } from 'three';
import type { BuildAsset } from '../../web/geometry/buildInWorker';
import { buildInWorker } from '../../web/store/storedBuild';
import type { SceneDocument } from '../../web/scene/types';
import { disposeTree } from '../../web/geometry/disposeTree';
import { assetIdOf, buildAssetOf, gridMesh, largestTexturedMesh, sceneOf } from '../../web/geometry/testScenes';

export interface BuildOutcome {
  ok: boolean;
  /** For a success: what the page received. */
  nodePaths?: string[];
  selectionPaths?: string[];
  /** Byte length of the first texture's pixels on the page. */
  texturePixels?: number;
  /** Whether the supplemental record's pixels are intact on the page after the build. */
  assetIntact?: boolean;
  /** For a failure. */
  errorName?: string;
  message?: string;
}

/** What each build worker sent back, seen before the page re-creates the tree. */
export interface ReplyLog {
  replies: number;
  /** Every attribute, index and image of the reply travelled as a typed array. */
  typedArrays: boolean;
}

const workers: Worker[] = [];
const replies: ReplyLog[] = [];

/** Keeps each worker reachable (to send it events) and notes its replies. */
const TrackedWorker = globalThis.Worker;
globalThis.Worker = class KeptWorker extends TrackedWorker {
  constructor(url: string | URL, options?: WorkerOptions) {
    super(url, options);
    workers.push(this);
    const log: ReplyLog = { replies: 0, typedArrays: false };
    replies.push(log);
    this.addEventListener('message', (event: MessageEvent) => {
      log.replies += 1;
      log.typedArrays = replyHasTypedArrays(event.data);
    });
  }
};

function replyHasTypedArrays(data: unknown): boolean {
  const model = (data as { model?: { geometries: { data: { attributes: Record<string, { array: unknown }>; index?: { array: unknown } } }[]; images: { url: { data: unknown } }[] } }).model;
  if (!model) return false;
  const arrays = [
    ...model.geometries.flatMap((g) => [...Object.values(g.data.attributes).map((a) => a.array), ...(g.data.index ? [g.data.index.array] : [])]),
    ...model.images.map((image) => image.url.data),
  ];
  return arrays.length > 0 && arrays.every((array) => ArrayBuffer.isView(array));
}

const textured = buildAssetOf(assetIdOf('d'), largestTexturedMesh());
const small = buildAssetOf(assetIdOf('e'), gridMesh(2));

/** Documents the scenarios build, by name. */
const documents = {
  parts: () => ({
    doc: sceneOf([
      { type: 'box', id: 'base' },
      { type: 'group', children: [{ type: 'sphere', scale: [1, -1, 1] }, { type: 'mesh', assetId: small.id }] },
      { type: 'boolean', operation: 'subtract', children: [{ type: 'box' }, { type: 'sphere', params: { radius: 0.6 } }] },
    ]),
    supplemental: [small],
  }),
  textured: () => ({ doc: sceneOf([{ type: 'mesh', assetId: textured.id }, { type: 'box', position: [2, 0, 0] }]), supplemental: [textured] }),
  /** Three assets said to be 70 MiB each (210 MiB together). */
  overBudget: () => {
    const records: BuildAsset[] = ['1', '2', '3'].map((digit) => ({ ...small, id: assetIdOf(digit), bytes: 70 * 1024 * 1024 }));
    return { doc: sceneOf(records.map((r) => ({ type: 'mesh', assetId: r.id }))), supplemental: records };
  },
  /** 301 nodes, which the worker's normaliser refuses. */
  refused: () => ({
    doc: { version: 2, units: 'm', nodes: Array.from({ length: 101 }, () => ({ type: 'group', children: [{ type: 'box' }, { type: 'box' }] })) } as unknown as SceneDocument,
    supplemental: [],
  }),
} satisfies Record<string, () => { doc: SceneDocument; supplemental: BuildAsset[] }>;

type DocumentName = keyof typeof documents;

function describeModel(model: Object3D): BuildOutcome {
  const objects: Object3D[] = [];
  model.traverse((object) => objects.push(object));
  const meshes = objects.filter((o): o is Mesh => (o as Mesh).isMesh);
  const map = meshes.flatMap((m) => [m.material].flat() as MeshStandardMaterial[]).find((m) => m.map)?.map as DataTexture | undefined;
  const pixels = textured.primitives[0]!.materials[0]!.maps!.map!.pixels;
  const outcome: BuildOutcome = {
    ok: true,
    nodePaths: objects.map((o) => o.userData.nodePath).filter((p): p is string => typeof p === 'string'),
    selectionPaths: objects.map((o) => o.userData.selectionPath).filter((p): p is string => typeof p === 'string'),
    texturePixels: map ? (map.image.data as Uint8Array).byteLength : 0,
    assetIntact: textured.primitives[0]!.positions.byteLength > 0 && pixels.byteLength === 2048 * 2048 * 4,
  };
  disposeTree(model);
  return outcome;
}

const builds = new Map<string, Promise<BuildOutcome>>();
const controllers = new Map<string, AbortController>();

const harness = {
  workers: workerLogs,
  replies,

  /** Starts a build under `key`; `preAborted` aborts its signal before the call. */
  start(key: string, name: DocumentName, preAborted = false) {
    const { doc, supplemental } = documents[name]();
    const controller = new AbortController();
    if (preAborted) controller.abort();
    controllers.set(key, controller);
    builds.set(
      key,
      buildInWorker(doc, controller.signal, supplemental).then(
        describeModel,
        (error: Error): BuildOutcome => ({ ok: false, errorName: error.name, message: error.message }),
      ),
    );
  },

  abort(key: string) {
    controllers.get(key)?.abort();
  },

  /** Sends the latest build worker an event its reply could not be read from. */
  failLatestReply() {
    workers.at(-1)?.dispatchEvent(new MessageEvent('messageerror'));
  },

  outcome(key: string): Promise<BuildOutcome> | undefined {
    return builds.get(key);
  },

  /** Whether the build under `key` has ended, without waiting for it. */
  async settled(key: string): Promise<boolean> {
    const pending = Symbol('pending');
    const outcome = builds.get(key);
    return outcome !== undefined && (await Promise.race([outcome, Promise.resolve(pending)])) !== pending;
  },
};

declare global {
  interface Window {
    buildHarness: typeof harness;
  }
}

window.buildHarness = harness;
document.title = 'Build harness ready';
