import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { loadManifold } from '../geometry/loadManifold';
import { admesh, admeshFoundSound, read3mf, readerTimeoutMs } from '../geometry/testReaders';
import { sceneOf } from '../geometry/testScenes';
import { analyzePrint } from './analyzePrint';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings } from './printInput';
import { seeded, stlOf } from './testBooleans';
import { write3mf } from './write3mf';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

type Vector = [number, number, number];

const boolean = (operation: string, children: unknown[], fields: object = {}) => ({ type: 'boolean', operation, children, ...fields });
const box = (size: Vector, position: Vector, fields: object = {}) => ({ type: 'box', params: { width: size[0], height: size[1], depth: size[2] }, position, ...fields });
const cylinder = (radius: number, height: number, position: Vector, rotation: Vector, type = 'cylinder') => ({ type, params: { radius, height }, position, rotation });

/** Column `axis` of the turn that XYZ Euler angles in degrees make, as the builder composes them. */
function turnedAxis([x, y, z]: Vector, axis: 0 | 1 | 2): Vector {
  const [a, b, c] = [x, y, z].map((degrees) => (degrees * Math.PI) / 180) as Vector;
  const columns: Vector[] = [
    [Math.cos(b) * Math.cos(c), Math.cos(a) * Math.sin(c) + Math.sin(a) * Math.sin(b) * Math.cos(c), Math.sin(a) * Math.sin(c) - Math.cos(a) * Math.sin(b) * Math.cos(c)],
    [-Math.cos(b) * Math.sin(c), Math.cos(a) * Math.cos(c) - Math.sin(a) * Math.sin(b) * Math.sin(c), Math.sin(a) * Math.cos(c) + Math.cos(a) * Math.sin(b) * Math.sin(c)],
    [Math.sin(b), -Math.sin(a) * Math.cos(b), Math.cos(a) * Math.cos(b)],
  ];
  return columns[axis]!;
}

/** `from` moved `distance` along `direction`. */
const along = (from: Vector, direction: Vector, distance: number) => from.map((value, k) => value + direction[k]! * distance) as Vector;

/**
 * Where a model stands, and how near the STL export's volume comes to the exact one there: as
 * it is, in metres, or in a group that scales each of its metres to 10 mm; at the origin, 1 m
 * away and 100 m away, where the export's 32-bit coordinates step by 8 µm, a few thousandths
 * of a part a few millimetres across.
 */
const places: [string, number, Vector, number][] = [
  ['in metres at the origin', 1, [0, 0, 0], 1e-5],
  ['in metres 1 m away', 1, [1, 0.2, -0.3], 1e-5],
  ['in metres 100 m away', 1, [100, 0, 0], 1e-4],
  ['in millimetres at the origin', 0.01, [0, 0, 0], 1e-5],
  ['in millimetres 1 m away', 0.01, [1, 0.2, -0.3], 1e-5],
  ['in millimetres 100 m away', 0.01, [0, 100, 0], 3e-3],
];

/** The print check's eight issue counts all zero, and one shell. */
const cleanPart = { open: 0, nonManifold: 0, winding: 0, degenerate: 0, duplicates: 0, negative: 0, zeroVolume: 0, nonOrientable: 0, shells: 1 };

/**
 * Builds `node` standing in a group of `scale` at `position` and expects one solid that the print
 * check calls clean, that the 3MF writer writes and lib3mf reads as one object, and that admesh
 * reads from the STL export as one sound part of `volume` (cubic metres before the group's scale)
 * within `within`.
 */
async function expectOneCleanSolid(node: unknown, scale: number, position: Vector, volume: number, within: number): Promise<void> {
  const doc = sceneOf([{ type: 'group', scale: [scale, scale, scale], position, children: [node] }]);
  const model = buildScene(doc);
  const parts = collectPrintParts(model, doc);
  const stl = await stlOf(model, doc);
  expect(analyzePrint(parts, defaultPrintSettings, () => {}).parts[0]).toMatchObject(cleanPart);
  const contents = await read3mf(write3mf(parts, defaultPrintSettings, 'Contact', () => {}));
  expect(contents.warnings).toEqual([]);
  expect(contents.objects.map((object) => object.triangles)).toEqual([parts[0]!.positions.length / 9]);
  const report = await admesh(stl);
  expect(report).toMatchObject({ ...admeshFoundSound, parts: 1 });
  // Millimetres cubed to cubic metres.
  expect(Math.abs(report.volume / 1e9 / (volume * scale ** 3) - 1)).toBeLessThan(within);
}

const turn: Vector = [30, -30, 30];
const blocks: [string, unknown, number][] = [
  // Placed in 32-bit numbers, the two contact faces land a step apart: the engine sees a gap.
  ['two blocks side by side', boolean('union', [box([1.4, 1.05, 1], [-0.55, 0, 0]), box([1.4, 1.05, 1], [0.85, 0, 0])]), 2.94],
  [
    'three blocks stacked',
    boolean('union', [boolean('union', [box([0.7, 0.45, 0.45], [0.1, 0.1, 0]), box([0.7, 0.45, 0.45], [0.1, 0.55, 0])]), box([0.7, 0.2, 0.45], [0.1, 0.875, 0])]),
    0.7 * 1.1 * 0.45,
  ],
  [
    'two blocks turned alike, end to end',
    boolean('union', [box([0.3, 0.7, 0.2], [0.1, 0.2, 0.3], { rotation: turn }), box([0.3, 0.45, 0.2], along([0.1, 0.2, 0.3], turnedAxis(turn, 1), 0.575), { rotation: turn })]),
    0.3 * 1.15 * 0.2,
  ],
  ['two blocks in a mirrored group', { type: 'group', scale: [-1, 1, 1], rotation: [0, 35, 0], children: [boolean('union', [box([1.05, 0.3, 0.2], [0.15, 0, 0]), box([0.35, 0.3, 0.2], [0.85, 0, 0])])] }, 1.4 * 0.06],
  ['two blocks in a turned boolean', boolean('union', [box([1.05, 0.3, 0.2], [0.15, 0, 0]), box([0.35, 0.3, 0.2], [0.85, 0, 0])], { rotation: [15, 40, 0] }), 1.4 * 0.06],
];

describe('blocks meeting face to face, placed as a user types them', () => {
  const rows = places.flatMap(([place, scale, position, within]) => blocks.map(([shape, node, volume]) => [`${shape}, ${place}`, node, scale, position, volume, within] as const));
  it.each(rows)('%s are one clean solid with their volume', async (_, node, scale, position, volume, within) => {
    await expectOneCleanSolid(node, scale, position, volume, within);
  }, readerTimeoutMs);
});
