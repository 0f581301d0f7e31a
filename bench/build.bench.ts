// The scene builder and the build hand-over: large procedural models, sixteen booleans beside
// the same operations in manifold-3d, and the round trip of a textured asset at the texture
// budget, each beside its peer. The hand-over is timed as the worker and the page do it:
// serialise, post (a structured clone, buffers transferred), re-create.
import { BufferAttribute, BufferGeometry, ObjectLoader, type Object3D } from 'three';
import { mergeVertices } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import Manifold3d from 'manifold-3d';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import type { SceneDocument, SceneNode } from '../web/scene/types';
import { useCsgSource } from './csgSource';
import { comparePeer, elapsed } from './compare';

type Builder = typeof import('../web/geometry/build');
type PartGeometry = typeof import('../web/geometry/partGeometry');
type Handover = typeof import('../web/geometry/modelHandover');
type Fixtures = typeof import('../web/geometry/testScenes');

// Each round trip starts on a clean heap: otherwise one way's garbage (the number lists leave
// plenty) is collected, and timed, in the other way's next round trip.
setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc') as () => void;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

/**
 * Builds, serialises, posts and re-creates `iterations` times with the typed-array hand-over
 * and with three.js's own serialisation (every array written out as a list of numbers),
 * alternating the two after a warm-up of each; prints the hand-over beside its peer, then the
 * median build and the median of each hand-over step of each way.
 */
async function roundTrips(label: string, build: () => Object3D, handover: Handover, disposeTree: (root: Object3D) => void, iterations: number) {
  type Step = 'build' | 'serialise' | 'post' | 'parse';
  const ways = {
    'typed arrays': (root: Object3D) => {
      const { model, transfer } = handover.serializeModel(root as never);
      return { message: model, transfer, parse: (received: unknown) => handover.parseModel(received as never) };
    },
    'number lists': (root: Object3D) => ({
      message: root.toJSON(),
      transfer: [] as ArrayBuffer[],
      parse: (received: unknown) => new ObjectLoader().parse(received as never),
    }),
  };
  const times = new Map(Object.keys(ways).map((way) => [way, { build: [], serialise: [], post: [], parse: [] } as Record<Step, number[]>]));
  /** One round trip; returns the hand-over's milliseconds (serialise, post, parse). */
  const roundTrip = (way: keyof typeof ways) => () => {
    const laps = times.get(way)!;
    collectGarbage();
    let at = performance.now();
    const lap = (step: Step) => {
      const now = performance.now();
      laps[step].push(now - at);
      at = now;
    };
    const root = build();
    lap('build');
    const { message, transfer, parse } = ways[way](root);
    lap('serialise');
    const received = structuredClone(message, { transfer });
    lap('post');
    const page = parse(received);
    lap('parse');
    disposeTree(root);
    disposeTree(page);
    return laps.serialise.at(-1)! + laps.post.at(-1)! + laps.parse.at(-1)!;
  };
  await comparePeer(`${label}: hand-over`, roundTrip('typed arrays'), roundTrip('number lists'), iterations, 'three.js toJSON');
  // The first round trip of each way was the warm-up. The build is the same step either way.
  const timed = (values: number[]) => median(values.slice(1));
  console.log(`  ${'build, either way'.padEnd(46)} ${median([...times.values()].flatMap((laps) => laps.build.slice(1))).toFixed(1)} ms`);
  for (const [way, laps] of times) {
    const [s, p, r] = [laps.serialise, laps.post, laps.parse].map(timed) as [number, number, number];
    console.log(`  ${way.padEnd(46)} serialise ${s.toFixed(1)} ms   post ${p.toFixed(1)} ms   parse ${r.toFixed(1)} ms`);
  }
}

/** Two chains of eight subtractions (the nesting limit of 12 rules out one chain of sixteen). */
function chains(fixtures: Fixtures): SceneDocument {
  const chain = (x: number) => {
    let node: unknown = { type: 'sphere', params: { radius: 1 } };
    for (let k = 0; k < 8; k += 1) {
      const angle = (k / 8) * Math.PI * 2;
      const cutter =
        k % 2 === 0
          ? { type: 'sphere', params: { radius: 0.4 }, position: [Math.cos(angle), Math.sin(angle) * 0.5, Math.sin(angle)] }
          : { type: 'cylinder', params: { radius: 0.15, height: 3 }, rotation: [90, 0, (k / 8) * 180] };
      node = { type: 'boolean', operation: 'subtract', children: [node, cutter] };
    }
    return { ...(node as object), position: [x, 0, 0] };
  };
  return fixtures.sceneOf([chain(-2), chain(2)]);
}

/** A balanced tree: sixteen overlapping spheres in a ring joined pairwise by fifteen unions, minus a cylinder. */
function balancedTree(fixtures: Fixtures): SceneDocument {
  let level: unknown[] = Array.from({ length: 16 }, (_, i) => {
    const angle = (i / 16) * Math.PI * 2;
    return { type: 'sphere', params: { radius: 0.35 }, position: [Math.cos(angle) * 1.5, 0, Math.sin(angle) * 1.5] };
  });
  while (level.length > 1) {
    const pairs: unknown[] = [];
    for (let i = 0; i < level.length; i += 2) pairs.push({ type: 'boolean', operation: 'union', children: [level[i], level[i + 1]] });
    level = pairs;
  }
  return fixtures.sceneOf([{ type: 'boolean', operation: 'subtract', children: [level[0], { type: 'cylinder', params: { radius: 1.4, height: 0.3 } }] }]);
}

/** The same operations in manifold-3d, on the same generated triangles (welded: manifold needs shared vertices). */
async function manifoldEvaluator(parts: PartGeometry) {
  const wasm = await Manifold3d();
  wasm.setup();
  const { Manifold, Mesh } = wasm;
  const { composeTransform } = await import('../web/scene/transform');

  const solid = (node: SceneNode): InstanceType<typeof Manifold> => {
    if (node.type === 'boolean') {
      const [a, b] = (node.children ?? []).map(placed) as [InstanceType<typeof Manifold>, InstanceType<typeof Manifold>];
      const result = node.operation === 'union' ? a.add(b) : node.operation === 'subtract' ? a.subtract(b) : a.intersect(b);
      a.delete();
      b.delete();
      return result;
    }
    const generated = parts.makeGeometry(node) as BufferGeometry;
    const positions = new BufferGeometry().setAttribute('position', generated.getAttribute('position') as BufferAttribute);
    if (generated.index) positions.setIndex(generated.index);
    const welded = mergeVertices(positions);
    generated.dispose();
    return new Manifold(
      new Mesh({
        numProp: 3,
        vertProperties: new Float32Array(welded.getAttribute('position').array),
        triVerts: new Uint32Array(welded.index!.array),
      }),
    );
  };
  const placed = (node: SceneNode) => {
    const own = solid(node);
    const moved = own.transform(composeTransform(node).elements as never);
    own.delete();
    return moved;
  };
  /** Evaluates every root boolean and fetches its mesh, as the builder does. */
  return (doc: SceneDocument): number => {
    let triangles = 0;
    for (const node of doc.nodes) {
      const result = placed(node);
      triangles += result.getMesh().numTri;
      result.delete();
    }
    return triangles;
  };
}

export default async function run(): Promise<void> {
  useCsgSource();
  const builder: Builder = await import('../web/geometry/build');
  const handover: Handover = await import('../web/geometry/modelHandover');
  const fixtures: Fixtures = await import('../web/geometry/testScenes');
  const { disposeTree } = await import('../web/geometry/disposeTree');
  const { normalizeScene } = await import('../web/scene/schema');
  // The worker normalises the document it receives, then builds it.
  const buildDoc = (doc: unknown, assets?: Map<string, never>) => () => builder.buildScene(normalizeScene(doc), assets);

  const boxes = fixtures.sceneOf(
    Array.from({ length: 200 }, (_, i) => ({ type: 'box', position: [(i % 20) * 1.5, Math.floor(i / 20) * 1.5, 0] })),
  );
  const spheres = fixtures.sceneOf(
    Array.from({ length: 168 }, (_, i) => ({ type: 'sphere', position: [(i % 14) * 1.2, Math.floor(i / 14) * 1.2, 0] })),
  );
  await roundTrips('200 boxes', buildDoc(boxes), handover, disposeTree, 20);
  await roundTrips('168 spheres (499,968 triangles)', buildDoc(spheres), handover, disposeTree, 10);

  // The builder's booleans need the engine loaded, as the build worker loads it before building.
  await (await import('../web/geometry/loadManifold')).loadManifold();
  const evaluate = await manifoldEvaluator(await import('../web/geometry/partGeometry'));
  for (const [label, doc] of [
    ['16 booleans, two chains of 8', chains(fixtures)],
    ['16 booleans, balanced tree', balancedTree(fixtures)],
  ] as const) {
    await comparePeer(
      `${label}: builder`,
      () => elapsed(() => disposeTree(builder.buildScene(doc))),
      () => elapsed(() => evaluate(doc)),
      7,
      'manifold-3d',
    );
  }

  const id = fixtures.assetIdOf('f');
  const textured = fixtures.largestTexturedMesh();
  const textureDoc = fixtures.sceneOf([{ type: 'mesh', assetId: id }]);
  // Each build gets its own copy of the asset, as each worker does, since a hand-over moves the arrays away.
  const copies = () => new Map([[id, structuredClone(textured)]]) as Map<string, never>;
  await roundTrips('textured asset at the texture budget (build copies it)', () => buildDoc(textureDoc, copies())(), handover, disposeTree, 3);
}
