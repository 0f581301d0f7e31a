import { describe, expect, it } from 'vitest';
import { boredBlock } from '../editing/exampleLoading';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { loadManifold } from '../geometry/loadManifold';
import { admesh, admeshFoundSound, readerTimeoutMs } from '../geometry/testReaders';
import { sceneOf } from '../geometry/testScenes';
import { exportModel } from '../library/export';
import { analyzePrint } from './analyzePrint';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings } from './printInput';
import { weldTopology } from './topology';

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
    const model = buildScene(doc);
    let stl: Uint8Array | undefined;
    try {
      await exportModel(model, doc, 'stl', async (blob) => {
        stl = new Uint8Array(await blob.arrayBuffer());
        return true;
      });
    } finally {
      disposeTree(model);
    }
    const report = await admesh(stl!);
    expect(report).toMatchObject({
      ...admeshFoundSound,
      parts: 1,
    });
    expect(Math.abs(report.volume / 1e9 / volume - 1)).toBeLessThan(within);
  }, readerTimeoutMs);
});
