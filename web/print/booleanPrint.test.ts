import { describe, expect, it } from 'vitest';
import { boredBlock } from '../editing/exampleLoading';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { loadManifold } from '../geometry/loadManifold';
import { sceneOf } from '../geometry/testScenes';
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

/**
 * Hand-made booleans and the studio's example, each with its volume in cubic metres: the exact
 * solid's, which the faceted one matches within half a percent.
 */
const cases: [string, unknown[], number][] = [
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
  it.each(cases)('%s is one closed shell with the expected volume', (_, nodes, volume) => {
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
    expect(Math.abs(shell! / 1e9 / volume - 1)).toBeLessThan(0.005);
  });
});
