import { describe, expect, it } from 'vitest';
import { boredBlock } from '../editing/exampleLoading';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { loadManifold } from '../geometry/loadManifold';
import { joinReach } from '../geometry/printableSolid';
import { printRuleIn } from '../geometry/printRule';
import { provideFileReader } from '../geometry/testGlb';
import { admesh, admeshFoundSound, assimpToStl, readerTimeoutMs } from '../geometry/testReaders';
import { sceneOf } from '../geometry/testScenes';
import { exportModel } from '../library/export';
import { analyzePrint } from './analyzePrint';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings } from './printInput';
import { engineResult, seeded, stlOf } from './testBooleans';
import { weldTopology } from './topology';
import type { SceneNode } from '../scene/types';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

const box = (fields: object = {}) => ({ type: 'box', ...fields });
const boolean = (operation: string, children: unknown[], fields: object = {}) => ({ type: 'boolean', operation, children, ...fields });
const sphereAt = (x: number) => ({ type: 'sphere', params: { radius: 0.5 }, position: [x, 1, 0] });

/** Two unit spheres' union minus the lens they share, halved by the plane through both centres. */
const halfSpherePair = (2 * ((4 / 3) * Math.PI * 0.125) - (Math.PI * (4 * 0.5 + 0.5) * (2 * 0.5 - 0.5) ** 2) / 12) / 2;
const union15 = 1.5 - Math.PI * 0.25 ** 2;

/** The volume of a solid of revolution about Y whose cross-section at height y has the area π · `radiusSquared(y)`. */
function revolvedVolume(radiusSquared: (y: number) => number, from: number, to: number): number {
  const steps = 100_000;
  const step = (to - from) / steps;
  let sum = 0;
  for (let k = 0; k < steps; k++) sum += Math.max(0, radiusSquared(from + (k + 0.5) * step));
  return Math.PI * sum * step;
}

const ball = (centre: number) => (y: number) => 0.25 - (y - centre) ** 2;
const bore = 0.2;
/** A sphere, or a union of spheres, minus a cylinder of radius `bore` along the same axis. */
const bored = (outside: (y: number) => number) => (y: number) => (outside(y) > bore ** 2 ? outside(y) - bore ** 2 : 0);

/**
 * Hand-made booleans and the studio's example, each with its volume in cubic metres: the exact
 * solid's, which the faceted one matches within half a percent, or the share given (a bore's
 * facets take off the sphere's and the cylinder's shortfall together). The 48-segment sphere,
 * cylinder and cone share their meridians, so where one cuts another a vertex lies exactly on an
 * edge.
 */
const cases: [string, unknown[], number, number?][] = [
  ['a bead: a sphere minus a cylinder through its poles', [boolean('subtract', [{ type: 'sphere' }, { type: 'cylinder', params: { radius: bore, height: 2 } }])], revolvedVolume(bored(ball(0)), -0.5, 0.5), 0.01],
  ['a sphere and a cone intersected', [boolean('intersect', [{ type: 'sphere' }, { type: 'cone' }])], revolvedVolume((y) => Math.min(ball(0)(y), (0.25 - 0.5 * y) ** 2), -0.5, 0.5)],
  [
    'two stacked spheres united, minus a cylinder through both',
    [boolean('subtract', [boolean('union', [{ type: 'sphere', position: [0, 0.25, 0] }, { type: 'sphere', position: [0, -0.25, 0] }]), { type: 'cylinder', params: { radius: bore, height: 2 } }])],
    revolvedVolume(bored((y) => Math.max(ball(0.25)(y), ball(-0.25)(y))), -0.75, 0.75),
    0.01,
  ],
  ['the Boolean block example', boredBlock().nodes, union15],
  ['a box minus two overlapping spheres', [boolean('subtract', [boolean('subtract', [box({ params: { width: 2, height: 2, depth: 2 } }), sphereAt(-0.25)]), sphereAt(0.25)])], 8 - halfSpherePair],
  ['an intersection', [boolean('intersect', [{ type: 'cylinder', params: { height: 2 } }, box({ params: { width: 2, height: 1, depth: 2 } })])], Math.PI * 0.25],
  ['a union of touching boxes', [boolean('union', [box(), box({ position: [1, 0, 0] })])], 2],
  ['a mirrored operand', [boolean('subtract', [box(), box({ position: [0.25, 0, 0], scale: [-1.5, 2, 2], params: { width: 0.5 } })])], 0.375],
  [
    'a lathe profile drawn downwards as the cutter',
    [boolean('subtract', [box(), { type: 'lathe', params: { points: [[0, 1], [0.25, 1], [0.25, -1], [0, -1]] } }])],
    1 - Math.PI * 0.25 ** 2,
  ],
  [
    'booleans nested three deep, the middle one mirrored',
    [
      boolean('intersect', [
        boolean('subtract', [boolean('union', [box(), box({ position: [0.5, 0, 0] })]), { type: 'cylinder', params: { radius: 0.25, height: 2 }, position: [0.25, 0, 0] }], {
          scale: [-1, 1, 1],
        }),
        box({ params: { width: 4, height: 0.5, depth: 4 }, position: [0, 0.25, 0] }),
      ]),
    ],
    union15 / 2,
  ],
];

describe('booleans in the print analysis', () => {
  it.each(cases)('%s is one closed shell with the expected volume', (_, nodes, volume, within = 0.005) => {
    const doc = sceneOf(nodes);
    const model = buildScene(doc);
    const parts = collectPrintParts(model, doc);
    disposeTree(model);
    const report = analyzePrint(parts, defaultPrintSettings, () => {});
    expect(report.parts).toHaveLength(1);
    expect(report.parts[0]).toMatchObject({
      open: 0,
      nonManifold: 0,
      winding: 0,
      degenerate: 0,
      duplicates: 0,
      shells: 1,
      negative: 0,
      zeroVolume: 0,
      nonOrientable: 0,
    });
    expect(report.exportable).toBe(true);
    const [shell] = weldTopology(parts[0]!.positions, defaultPrintSettings.tolerance).volume;
    // Millimetres cubed to cubic metres.
    expect(Math.abs(shell! / 1e9 / volume - 1)).toBeLessThan(within);
  });
});

describe('booleans in the STL export, read by admesh', () => {
  it.each(cases)('%s is one closed part with the expected volume', async (_, nodes, volume, within = 0.005) => {
    const doc = sceneOf(nodes);
    const report = await admesh(await stlOf(buildScene(doc), doc));
    expect(report).toMatchObject({
      ...admeshFoundSound,
      parts: 1,
    });
    expect(Math.abs(report.volume / 1e9 / volume - 1)).toBeLessThan(within);
  }, readerTimeoutMs);
});

/** The sentence of a boolean without a name. */
const emptyResult = (operation: string) => `Boolean '${operation}' has an empty result`;
const cube = (size: number, position = [0, 0, 0]) => box({ params: { width: size, height: size, depth: size }, position });
const coneAndCapsule = [
  { type: 'cone', params: { radius: 0.5, height: 0.3011002419521568 }, position: [0, -0.17, 0] },
  { type: 'capsule', params: { radius: 0.3, length: 1 }, position: [0.3, 0, 0] },
];

/**
 * Booleans next to the print weld (0.001 mm): each builds a closed solid of the given volume in
 * cubic metres, or gives the empty-result sentence. The engine's own results here are slabs as
 * thin as the cut, and a union whose seam has edges of a tenth of a micrometre.
 */
const nearTheWeld: [string, unknown, number | string][] = [
  ['a metre box minus itself moved 1 µm', boolean('subtract', [cube(1), cube(1, [1e-6, 0, 0])]), emptyResult('subtract')],
  ['a metre box minus itself moved 2 µm', boolean('subtract', [cube(1), cube(1, [2e-6, 0, 0])]), 2e-6],
  // The STL and OBJ exports write world coordinates as 32-bit numbers, which step by 31 µm there.
  ['the same 500 m from the origin', boolean('subtract', [cube(1), cube(1, [2e-6, 0, 0])], { position: [500, 0, 0] }), emptyResult('subtract')],
  ['a metre box minus itself moved 0.5 mm, 500 m from the origin', boolean('subtract', [cube(1), cube(1, [5e-4, 0, 0])], { position: [500, 0, 0] }), 5e-4],
  ['the same in a group scaled by a half, so 1 µm thick where it stands', { type: 'group', scale: [0.5, 0.5, 0.5], children: [boolean('subtract', [cube(1), cube(1, [2e-6, 0, 0])])] }, emptyResult('subtract')],
  ['a metre box and one at x = 0.999999 intersected', boolean('intersect', [cube(1), cube(1, [0.999999, 0, 0])]), emptyResult('intersect')],
  ['a 100 m box minus itself moved 0.1 mm', boolean('subtract', [cube(100), cube(100, [1e-4, 0, 0])]), 1],
  ['millimetre boxes overlapping by 0.01 µm', boolean('intersect', [cube(0.001), cube(0.001, [0.001 - 1e-8, 0, 0])]), emptyResult('intersect')],
  ['millimetre boxes overlapping by 5 µm', boolean('intersect', [cube(0.001), cube(0.001, [0.001 - 5e-6, 0, 0])]), 5e-12],
  ['a cone and a capsule united', boolean('union', coneAndCapsule), 0.440841],
  ['the same 150 m from the origin', boolean('union', coneAndCapsule, { position: [150, 0, 0] }), 0.440841],
  ['the same in a group scaled to centimetres', { type: 'group', scale: [0.01, 0.01, 0.01], children: [boolean('union', coneAndCapsule)] }, 0.440841e-6],
];

/** What the print check says of one built part that it should take for a closed solid. */
const closedSolid = { open: 0, nonManifold: 0, winding: 0, degenerate: 0, duplicates: 0, zeroVolume: 0, nonOrientable: 0 };

describe('booleans next to the print weld', () => {
  it.each(nearTheWeld)('%s: a closed solid to the print check, or the empty-result sentence', (_, node, expected) => {
    const doc = sceneOf([node]);
    if (typeof expected === 'string') {
      expect(() => buildScene(doc)).toThrow(expected);
      return;
    }
    const model = buildScene(doc);
    const parts = collectPrintParts(model, doc);
    disposeTree(model);
    const report = analyzePrint(parts, defaultPrintSettings, () => {});
    expect(report.parts[0]).toMatchObject({ ...closedSolid, shells: 1, negative: 0 });
    const [shell] = weldTopology(parts[0]!.positions, defaultPrintSettings.tolerance).volume;
    // Millimetres cubed to cubic metres; a slab a few 32-bit steps thick is only near its width.
    expect(Math.abs(shell! / 1e9 / expected - 1)).toBeLessThan(0.01);
  });

  const built = nearTheWeld.filter((entry): entry is [string, unknown, number] => typeof entry[2] === 'number');
  it.each(built)('%s: exported as STL, OBJ and GLB, a closed surface to admesh, the OBJ and GLB as assimp reads them', async (_, node) => {
    const doc = sceneOf([node]);
    const model = buildScene(doc);
    const files = new Map<string, Uint8Array>();
    provideFileReader();
    try {
      for (const kind of ['stl', 'obj', 'glb'] as const) {
        await exportModel(model, doc, kind, async (blob) => {
          files.set(kind, new Uint8Array(await blob.arrayBuffer()));
          return true;
        });
      }
    } finally {
      disposeTree(model);
    }
    for (const [kind, bytes] of files) {
      const stl = kind === 'stl' ? bytes : await assimpToStl(bytes, `model.${kind}`);
      expect(await admesh(stl), kind).toMatchObject({ ...admeshFoundSound, parts: 1 });
    }
  }, readerTimeoutMs);
});

/** A cylinder's volume as the generator makes it: a prism on a 48-sided polygon. */
const prismVolume = (radius: number, height: number) => 24 * radius ** 2 * Math.sin(Math.PI / 24) * height;
const cylinder = (radius: number, height: number, position: number[], rotation = [0, 0, 0]) => ({ type: 'cylinder', params: { radius, height }, position, rotation });

/**
 * Operands that touch along a line or at a point, with side `s`, and their volume: the engine
 * keeps a copy of the contact line's vertices for each side, which the print weld joins into
 * edges that four faces run. The 48-sided cylinders have corners at their quarter turns, so two
 * side by side, or one lying on a face, touch along a line of corners.
 */
const touching: [string, (s: number) => unknown, (s: number) => number][] = [
  ['boxes sharing an edge', (s) => boolean('union', [cube(s), cube(s, [s, s, 0])]), (s) => 2 * s ** 3],
  ['boxes sharing a corner', (s) => boolean('union', [cube(s), cube(s, [s, s, s])]), (s) => 2 * s ** 3],
  ['a roller beside a roller', (s) => boolean('union', [cylinder(s / 2, 2 * s, [0, 0, 0]), cylinder(s / 2, 2 * s, [s, 0, 0])]), (s) => 2 * prismVolume(s / 2, 2 * s)],
  [
    'a rod lying on a plate',
    (s) => boolean('union', [box({ params: { width: 4 * s, height: 0.4 * s, depth: 4 * s } }), cylinder(0.3 * s, 3 * s, [0, 0.5 * s, 0], [0, 0, 90])]),
    (s) => 6.4 * s ** 3 + prismVolume(0.3 * s, 3 * s),
  ],
  ['a stair of three boxes', (s) => boolean('union', [boolean('union', [cube(s), cube(s, [s, s, 0])]), cube(s, [2 * s, 2 * s, 0])]), (s) => 3 * s ** 3],
  [
    'opposite quadrants cut from a block',
    (s) => boolean('subtract', [boolean('subtract', [box({ params: { width: 2 * s, height: 2 * s, depth: s } }), cube(s, [s / 2, s / 2, 0])]), cube(s, [-s / 2, -s / 2, 0])]),
    (s) => 2 * s ** 3,
  ],
];

/** Where the touching shapes stand: 10 mm shapes in a group scaled to millimetres, or 1 m shapes; at the origin, or at the default bed's centre. */
const touchingPlaces: [string, number, number, number[]][] = [
  ['10 mm, at the origin', 0.001, 10, [0, 0, 0]],
  ['10 mm, at the bed', 0.001, 10, [0.11, 0, 0.11]],
  ['1 m, at the origin', 1, 1, [0, 0, 0]],
  ['1 m, at the bed', 1, 1, [0.11, 0, 0.11]],
];

describe('booleans whose operands touch', () => {
  const rows = touchingPlaces.flatMap(([place, scale, side, position]) =>
    touching.map(([shape, node, volume]) => [`${shape}, ${place}`, { type: 'group', scale: [scale, scale, scale], position, children: [node(side)] }, volume(side) * scale ** 3] as const),
  );
  it.each(rows)('%s builds with its operands\' volume, closed and sound to admesh in the STL export', async (_, group, volume) => {
    const doc = sceneOf([group]);
    const model = buildScene(doc);
    const parts = collectPrintParts(model, doc);
    const stl = await stlOf(model, doc);
    // The print check counts the contact line as non-manifold, and so its shell as not orientable
    // throughout; nothing is open, misturned, degenerate or flat.
    expect(analyzePrint(parts, defaultPrintSettings, () => {}).parts[0]).toMatchObject({ open: 0, winding: 0, degenerate: 0, duplicates: 0, zeroVolume: 0, negative: 0 });
    const report = await admesh(stl);
    expect(report).toMatchObject(admeshFoundSound);
    // Millimetres cubed to cubic metres.
    expect(Math.abs(report.volume / 1e9 / volume - 1)).toBeLessThan(1e-5);
  }, readerTimeoutMs);
});

/**
 * Booleans of two generator primitives of random sizes, often round ones, and places on a
 * centimetre grid, some turned, so that their faces and seams often meet.
 */
function randomBooleans(count: number, seed: number): unknown[] {
  const random = seeded(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)] as T;
  const size = () => (random() < 0.5 ? pick([0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.75, 1]) : 0.1 + 0.9 * random());
  const place = () => (random() < 0.3 ? 0 : Math.round((random() - 0.5) * 100) / 100);
  const primitive = () => {
    const params = pick([
      () => ({ type: 'box', params: { width: size(), height: size(), depth: size() } }),
      () => ({ type: 'sphere', params: { radius: size() / 2 } }),
      () => ({ type: 'cylinder', params: { radius: size() / 2, height: size() } }),
      () => ({ type: 'cone', params: { radius: size() / 2, height: size() } }),
      () => ({ type: 'capsule', params: { radius: size() / 3, length: size() } }),
      () => ({ type: 'torus', params: { radius: size() / 2, tube: size() / 8 } }),
    ])();
    const rotation = random() < 0.3 ? [Math.round(random() * 90), 0, Math.round(random() * 90)] : [0, 0, 0];
    return { ...params, position: [place(), place(), place()], rotation };
  };
  return Array.from({ length: count }, () => boolean(pick(['union', 'subtract', 'intersect']), [primitive(), primitive()]));
}

describe('random booleans of generator primitives', () => {
  // The same booleans in metres, scaled to millimetres, and scaled to centimetres away from the origin.
  it.each([
    ['in metres', 1, [0, 0, 0]],
    ['in millimetres', 0.001, [0, 0, 0]],
    ['in centimetres, 150 m from the origin', 0.01, [150, 0, 0]],
  ])('%s are closed solids without degenerate faces to the print check, or empty', (_, scale, position) => {
    let built = 0;
    for (const [k, node] of randomBooleans(40, 37).entries()) {
      const doc = sceneOf([{ type: 'group', scale: [scale, scale, scale], position, children: [node] }]);
      let model;
      try {
        model = buildScene(doc);
      } catch (error) {
        expect((error as Error).message, `boolean ${k}`).toMatch(/^Boolean '(union|subtract|intersect)' has an empty result$/);
        continue;
      }
      built++;
      const parts = collectPrintParts(model, doc);
      disposeTree(model);
      const [report] = analyzePrint(parts, defaultPrintSettings, () => {}).parts;
      expect(report, `boolean ${k}: ${JSON.stringify(node)}`).toMatchObject(closedSolid);
    }
    // Most of them overlap and build.
    expect(built).toBeGreaterThan(30);
  });
});

/**
 * Booleans of boxes and cylinders whose sizes and places are snapped to 5 cm, some turned by a
 * quarter, so that faces, edges and corners often meet and the operands often only touch.
 */
function snappedBooleans(count: number, seed: number): SceneNode[] {
  const random = seeded(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)] as T;
  const size = () => pick([0.1, 0.2, 0.3, 0.4]);
  const place = () => pick([-0.2, -0.15, -0.1, -0.05, 0, 0.05, 0.1, 0.15, 0.2]);
  const primitive = () => ({
    ...(random() < 0.6 ? { type: 'box', params: { width: size(), height: size(), depth: size() } } : { type: 'cylinder', params: { radius: size() / 2, height: size() } }),
    position: [place(), place(), place()],
    rotation: random() < 0.3 ? [pick([0, 90]), 0, pick([0, 90])] : [0, 0, 0],
  });
  return Array.from({ length: count }, () => sceneOf([boolean(pick(['union', 'subtract', 'intersect']), [primitive(), primitive()])]).nodes[0]!);
}

describe('random booleans of boxes and cylinders that meet', () => {
  const booleans = snappedBooleans(400, 41);
  it.each([
    ['in metres', 1, [0, 0, 0]],
    ['in millimetres', 0.001, [0, 0, 0]],
    ['in centimetres, 150 m from the origin', 0.01, [150, 0, 0]],
  ])('%s build whenever the result has volume, with that volume, and give the sentence only when it has none', (_, scale, position) => {
    const far = position[0] !== 0;
    const reach = joinReach(printRuleIn(1), Math.abs(position[0]!) + scale);
    let built = 0;
    for (const [k, node] of booleans.entries()) {
      const label = `boolean ${k}: ${JSON.stringify(node)}`;
      const engine = engineResult(node);
      const volume = engine.volume * scale ** 3;
      const doc = sceneOf([{ type: 'group', scale: [scale, scale, scale], position, children: [node] }]);
      let model;
      try {
        model = buildScene(doc);
      } catch (error) {
        expect((error as Error).message, label).toBe(emptyResult(node.operation!));
        // No thicker on average than the distance within which corners are one where it stands:
        // the print weld (0.001 mm) plus two 32-bit steps of its coordinates.
        expect(volume, label).toBeLessThanOrEqual((engine.area * scale ** 2 * reach) / 2);
        continue;
      }
      built++;
      const parts = collectPrintParts(model, doc);
      disposeTree(model);
      const [report] = analyzePrint(parts, defaultPrintSettings, () => {}).parts;
      expect(report, label).toMatchObject({ open: 0, winding: 0, degenerate: 0, duplicates: 0, zeroVolume: 0, negative: 0 });
      // Far from the origin, corners within 32-bit steps of each other are joined, which takes
      // some of the volume of the slivers that thin cuts leave.
      if (far) continue;
      const shells = weldTopology(parts[0]!.positions, defaultPrintSettings.tolerance).volume;
      // Millimetres cubed to cubic metres.
      expect(Math.abs(shells.reduce((sum, shell) => sum + shell, 0) / 1e9 / volume - 1), label).toBeLessThan(1e-3);
    }
    // Many of them only touch, and an intersection of those is empty.
    expect(built).toBeGreaterThan(300);
  });
});
