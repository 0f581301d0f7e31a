import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { loadManifold } from '../geometry/loadManifold';
import { admesh, admeshFoundSound, read3mf, readerTimeoutMs } from '../geometry/testReaders';
import { sceneOf } from '../geometry/testScenes';
import { analyzePrint } from './analyzePrint';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings } from './printInput';
import { engineResult, seeded, stlOf } from './testBooleans';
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

/** The print check's eight issue counts all zero. */
const cleanPart = { open: 0, nonManifold: 0, winding: 0, degenerate: 0, duplicates: 0, negative: 0, zeroVolume: 0, nonOrientable: 0 };

/**
 * Builds `node` standing in a group of `scale` at `position` and expects a solid that the print
 * check calls clean, that the 3MF writer writes and lib3mf reads as one object, and that admesh
 * reads from the STL export as sound, with as many parts as the print check has shells (`shells`
 * when given), of `volume` (cubic metres before the group's scale) within `within`.
 */
async function expectCleanSolid(node: unknown, scale: number, position: Vector, volume: number, within: number, shells?: number): Promise<void> {
  const doc = sceneOf([{ type: 'group', scale: [scale, scale, scale], position, children: [node] }]);
  const model = buildScene(doc);
  const parts = collectPrintParts(model, doc);
  const stl = await stlOf(model, doc);
  const [part] = analyzePrint(parts, defaultPrintSettings, () => {}).parts;
  expect(part).toMatchObject(cleanPart);
  if (shells !== undefined) expect(part!.shells).toBe(shells);
  const contents = await read3mf(write3mf(parts, defaultPrintSettings, 'Contact', () => {}));
  expect(contents.warnings).toEqual([]);
  expect(contents.objects.map((object) => object.triangles)).toEqual([parts[0]!.positions.length / 9]);
  const report = await admesh(stl);
  expect(report).toMatchObject({ ...admeshFoundSound, parts: part!.shells });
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
  [
    'three blocks of their own sizes stacked in nested unions',
    boolean('union', [boolean('union', [box([0.5, 1.2, 0.4], [0, 0.61, 0]), box([0.4, 0.28, 0.3], [0, 1.35, 0])]), box([0.3, 1.37, 0.2], [0, 2.175, 0])]),
    0.5 * 1.2 * 0.4 + 0.4 * 0.28 * 0.3 + 0.3 * 1.37 * 0.2,
  ],
];

describe('blocks meeting face to face, placed as a user types them', () => {
  const rows = places.flatMap(([place, scale, position, within]) => blocks.map(([shape, node, volume]) => [`${shape}, ${place}`, node, scale, position, volume, within] as const));
  it.each(rows)('%s are one clean solid with their volume', async (_, node, scale, position, volume, within) => {
    await expectCleanSolid(node, scale, position, volume, within, 1);
  }, readerTimeoutMs);
});

/** A 10 mm cube, and a sheet of `thickness` metres whose centre stands `y` above the cube's, across its middle or at `x`. */
const cube = box([0.01, 0.01, 0.01], [0, 0, 0]);
const standingSheet = (thickness: number, height: number, y: number, x = 0) => box([thickness, height, 0.006], [x, y, 0]);
/** The cube cut down to its left half and, standing off it at z = 1 mm, a sheet of `thickness` across the right half. */
function halfAndSheet(thickness: number) {
  const [low, high] = [0.001 - thickness / 2, 0.001 + thickness / 2];
  const above = box([0.006, 0.012, 0.006 - high], [0.003, 0, (high + 0.006) / 2]);
  const below = box([0.006, 0.012, low + 0.006], [0.003, 0, (low - 0.006) / 2]);
  return boolean('subtract', [boolean('subtract', [cube, above]), below]);
}

/**
 * Sheets thinner than the print weld where they stand (1 µm near the origin, 16 µm 100 m away)
 * joined to a 10 mm cube: the weld lays the sheet's two sides on one another, and what is left is
 * the cube alone, as it is when the sheet stands apart.
 */
const sheets: [string, unknown, Vector, number][] = [
  ['a 0.3 µm sheet along an edge of the top', boolean('union', [cube, box([0.006, 3e-7, 0.01], [0.008, 0.005 - 1.5e-7, 0])]), [0, 0, 0], 1e-6],
  ['a 0.3 µm sheet pushed 2 mm into the cube', boolean('union', [cube, standingSheet(3e-7, 0.006, 0.006, 0.0013)]), [0, 0, 0], 1e-6],
  ['a 0.3 µm sheet standing on the middle of the top', boolean('union', [cube, standingSheet(3e-7, 0.005, 0.0075)]), [0, 0, 0], 1e-6],
  ['a 5 µm sheet pushed into the cube, 100 m away', boolean('union', [cube, standingSheet(5e-6, 0.006, 0.006, -0.0021)]), [100, 0, 0], 1e-6],
  ['the cube cut down to a 5 mm block and a 0.3 µm sheet', halfAndSheet(3e-7), [0, 0, 0], 5e-7],
  ['a 0.3 µm sheet standing apart', boolean('union', [cube, standingSheet(3e-7, 0.005, 0.02)]), [0, 0, 0], 1e-6],
];

describe('sheets thinner than the weld, joined to a solid', () => {
  it.each(sheets)('%s leave the solid alone, clean, with its volume', async (_, node, position, volume) => {
    await expectCleanSolid(node, 1, position, volume, 1e-4, 1);
  }, readerTimeoutMs);
});

/**
 * Parts turned alike that meet face to face, and a curved cut whose engine result holds edges
 * shorter than the weld, each with the scale and place of its group and how near the STL's
 * volume comes to the engine's there. Where the noise leaves a gap a step wide between the parts
 * turned alike, they stay two closed shells touching face to face.
 */
const turnedContacts: [string, unknown, number, Vector, number][] = [
  [
    'cylinders of one radius end to end on an axis turned 45° about X, in millimetres',
    boolean('union', [cylinder(0.4, 0.673, [-0.54, 0.08, -0.23], [45, 0, 0]), cylinder(0.4, 0.314, along([-0.54, 0.08, -0.23], turnedAxis([45, 0, 0], 1), 0.4935), [45, 0, 0])]),
    0.01,
    [0, 0, 0],
    1e-5,
  ],
  [
    'cylinders of one radius end to end on an axis turned every way',
    boolean('union', [cylinder(0.25, 0.48, [0.97, -0.06, -0.34], [275.7, 114.5, 33.7]), cylinder(0.25, 0.451, along([0.97, -0.06, -0.34], turnedAxis([275.7, 114.5, 33.7], 1), 0.4655), [275.7, 114.5, 33.7])]),
    1,
    [0, 0, 0],
    1e-5,
  ],
  [
    'a thinner cylinder on a cylinder, turned 45° about X, 1 m away',
    boolean('union', [cylinder(0.25, 0.727, [-0.35, 0.01, 0.59], [45, 0, 0]), cylinder(0.224, 1.27, along([-0.35, 0.01, 0.59], turnedAxis([45, 0, 0], 1), 0.9985), [45, 0, 0])]),
    1,
    [1, 0, 0],
    1e-5,
  ],
  [
    'a cone on a thicker cylinder, turned [30, −30, 30], in millimetres 1 m away',
    boolean('union', [cylinder(0.4, 1.198, [-0.96, -0.86, -0.68], turn), cylinder(0.279, 0.471, along([-0.96, -0.86, -0.68], turnedAxis(turn, 1), 0.8345), turn, 'cone')]),
    0.01,
    [1, 0.2, -0.3],
    1e-5,
  ],
  [
    'a cylinder standing on a turned box, in millimetres 100 m away',
    boolean('union', [box([1.05, 0.6, 0.35], [-0.72, 0.87, 0.92], { rotation: [49.3, 30, 0] }), cylinder(0.125, 0.25, along([-0.72, 0.87, 0.92], turnedAxis([49.3, 30, 0], 1), 0.425), [49.3, 30, 0])]),
    0.01,
    [0, 100, 0],
    3e-3,
  ],
  [
    'a turned box with a slot cut level with its top',
    boolean('subtract', [box([0.25, 0.25, 0.45], [-0.05, 0.42, -0.73], { rotation: [24, 50, 0] }), box([0.125, 0.075, 0.675], along([-0.05, 0.42, -0.73], turnedAxis([24, 50, 0], 1), 0.0875), { rotation: [24, 50, 0] })]),
    1,
    [0, 0, 0],
    1e-5,
  ],
  [
    'a torus 5 mm across minus a torus, 100 m away',
    boolean('subtract', [{ type: 'torus', params: { radius: 0.22, tube: 0.043 }, rotation: [86, 0, 0] }, { type: 'torus', params: { radius: 0.231, tube: 0.036 }, position: [0, 0.031, 0], rotation: [86, 0, 0] }]),
    0.01,
    [100, 0, 0],
    3e-3,
  ],
];

describe('parts turned alike that meet, and a curved cut next to the weld', () => {
  it.each(turnedContacts)('%s: clean, with the engine\'s volume', async (_, node, scale, position, within) => {
    await expectCleanSolid(node, scale, position, engineResult(sceneOf([node]).nodes[0]!).volume, within);
  }, readerTimeoutMs);
});

/** The 1 m block (centred at the origin) that the slabs below are cut from, made four ways. */
const metreBlocks: [string, unknown][] = [
  ['a plain block', box([1, 1, 1], [0, 0, 0])],
  ['a 0.1 m box scaled y 10', box([1, 0.1, 1], [0, 0, 0], { scale: [1, 10, 1] })],
  ['a 0.1 m box scaled y 10 and turned 30° about y', box([1, 0.1, 1], [0, 0, 0], { scale: [1, 10, 1], rotation: [0, 30, 0] })],
  ['two halves united, scaled y 10', boolean('union', [box([0.5, 0.1, 1], [-0.25, 0, 0]), box([0.5, 0.1, 1], [0.25, 0, 0])], { scale: [1, 10, 1] })],
];

/**
 * Thin results: the block intersected with a 2 m block overlapping its top by a slab, typed as
 * a user types it, whose volume is known within the 32-bit steps of the two faces near 0.5 m;
 * and a boolean squashed a hundredfold whose own result, 10 µm thick in its frame, is thinner in
 * the model than the engine's rounding, joined to a block: the print check drops the film and the
 * block stands.
 */
const slabs: [string, unknown, number, number][] = [
  ...[2e-6, 3e-6, 2e-5].flatMap((thickness) =>
    metreBlocks.map(([block, node]) => [
      `a ${thickness * 1e6} µm slab off ${block}`,
      boolean('intersect', [node, box([2, 1, 2], [0, Number((1 - thickness).toFixed(6)), 0])]),
      thickness,
      6e-8 / thickness,
    ] as [string, unknown, number, number]),
  ),
  [
    'a film squashed from a 10 µm slab, joined to a block',
    boolean('union', [boolean('intersect', [box([1, 1, 1], [0, 0, 0]), box([1, 1, 1], [0, 0.99999, 0])], { scale: [1, 0.01, 1] }), box([0.6, 0.3, 0.6], [0, -0.15, 0])]),
    0.6 * 0.3 * 0.6,
    1e-5,
  ],
];

describe('thin results, whatever the frame of their first operand', () => {
  it.each(slabs)('%s builds with its volume, clean, and writes its 3MF', async (_, node, volume, within) => {
    await expectCleanSolid(node, 1, [0, 0, 0], volume, within, 1);
  }, readerTimeoutMs);
});

/** A number as a user types it, to `decimals` places. */
const typed = (value: number, decimals = 2) => Number(value.toFixed(decimals));

/** A seeded model: the place it stands in, its node, and that place's scale and position. */
type SeededRow = [string, unknown, number, Vector];

/** `perKind` models of each kind, each made by its kind's maker and standing in a place picked by `pick`. */
function seededRows(kinds: Record<string, () => unknown>, perKind: number, pick: (list: typeof places) => (typeof places)[number]): [string, SeededRow[]][] {
  return Object.entries(kinds).map(([kind, make]) => [
    kind,
    Array.from({ length: perKind }, () => {
      const [place, scale, position] = pick(places);
      return [place, make(), scale, position];
    }),
  ]);
}

/** The print check's report on a seeded model's one part. */
function seededReport([, node, scale, position]: SeededRow) {
  const doc = sceneOf([{ type: 'group', scale: [scale, scale, scale], position, children: [node] }]);
  const model = buildScene(doc);
  const parts = collectPrintParts(model, doc);
  disposeTree(model);
  return analyzePrint(parts, defaultPrintSettings, () => {}).parts[0]!;
}

/** Whether the print check finds none of its eight issues. */
const isClean = (part: ReturnType<typeof seededReport>) => Object.entries(cleanPart).every(([issue, none]) => part[issue as keyof typeof cleanPart] === none);

/**
 * Seeded booleans whose exact result is one solid, made the ways the noise of placed numbers
 * reaches them: blocks turned alike end to end; blocks typed face to face in mirrored groups and
 * booleans, and in nested scaled groups; coaxial cylinders and cones on turned axes; stacks of
 * three to five blocks typed in decimals. Each stands in one of the places above.
 */
function contactBooleans(seed: number, perKind: number): [string, SeededRow[]][] {
  const random = seeded(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)] as T;
  const size = () => pick([0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.45, 0.55, 0.6, 0.7, 1.05, 1.4]);
  const coordinate = () => typed((random() - 0.5) * 2);
  const angle = () => typed(random() * 360, 1);
  /** Two blocks meeting face to face across `axis`, the second's centre typed to the millimetre. */
  const facePair = (axis: 0 | 1 | 2) => {
    const first: Vector = [size(), size(), size()];
    const second: Vector = [...first];
    second[axis] = size();
    const at: Vector = [coordinate(), coordinate(), coordinate()];
    const next: Vector = [...at];
    next[axis] = typed(at[axis] + (first[axis] + second[axis]) / 2, 3);
    return [box(first, at), box(second, next)];
  };
  const axis = () => Math.floor(random() * 3) as 0 | 1 | 2;
  const kinds: Record<string, () => unknown> = {
    'blocks turned alike': () => {
      const rotation: Vector = [angle(), angle(), angle()];
      const k = axis();
      const first: Vector = [size(), size(), size()];
      const second: Vector = [...first];
      second[k] = size();
      const at: Vector = [coordinate(), coordinate(), coordinate()];
      return boolean('union', [box(first, at, { rotation }), box(second, along(at, turnedAxis(rotation, k), (first[k] + second[k]) / 2), { rotation })]);
    },
    'mirrored groups and booleans': () => {
      const mirror = pick([[-1, 1, 1], [1, -1, 1], [1, 1, -1], [-1, -1, -1]]);
      const [first, second] = facePair(axis());
      const inner = boolean('union', [random() < 0.5 ? { ...first, scale: mirror } : first, second!], random() < 0.5 ? { scale: mirror } : {});
      return random() < 0.5 ? { type: 'group', scale: mirror, rotation: [0, typed(random() * 90, 0), 0], children: [inner] } : inner;
    },
    'nested scaled groups': () => {
      const inner = boolean('union', facePair(axis()));
      const outer = pick([0.4, 0.5, 2.5, 7]);
      return { type: 'group', scale: [outer, outer, outer], position: [coordinate(), coordinate(), coordinate()], children: [{ type: 'group', scale: Array(3).fill(pick([0.2, 0.7, 1.5, 3])), position: [coordinate(), coordinate(), coordinate()], children: [inner] }] };
    },
    'coaxial pairs': () => {
      const rotation = pick<Vector>([[45, 0, 0], turn, [angle(), angle(), angle()]]);
      const radius = pick([0.25, 0.4, 0.5]);
      const [low, high] = [typed(0.3 + random(), 3), typed(0.3 + random(), 3)];
      const at: Vector = [coordinate(), coordinate(), coordinate()];
      const top = random() < 0.5 ? radius : typed(radius * (0.3 + 0.6 * random()), 3);
      return boolean('union', [cylinder(radius, low, at, rotation), cylinder(top, high, along(at, turnedAxis(rotation, 1), (low + high) / 2), rotation, pick(['cylinder', 'cone']))]);
    },
    'typed stacks': () => {
      const k = axis();
      const across: Vector = [size(), size(), size()];
      const centre: Vector = [coordinate(), coordinate(), coordinate()];
      let end = centre[k];
      let stack: unknown;
      for (let n = 0, count = 3 + Math.floor(random() * 3); n < count; n++) {
        const dimensions: Vector = [...across];
        dimensions[k] = size();
        const at: Vector = [...centre];
        at[k] = n === 0 ? end : typed(end + dimensions[k] / 2, 3);
        end = typed(at[k] + dimensions[k] / 2, 3);
        stack = stack ? boolean('union', [stack, box(dimensions, at)]) : box(dimensions, at);
      }
      return stack;
    },
  };
  return seededRows(kinds, perKind, pick);
}

describe('seeded booleans whose exact result is one solid', () => {
  it.each(contactBooleans(45, 200))('%s are clean to the print check', (_, rows) => {
    const unclean = rows.filter((row) => !isClean(seededReport(row))).map(([place, node]) => `${place}: ${JSON.stringify(node)}`);
    expect(unclean).toEqual([]);
  });
});

/**
 * Seeded nested unions of blocks typed to meet, each block of its own size: stacks along an axis;
 * chains that turn at each block; a block with a notch cut out, then united; chains in scaled
 * groups; a pair mirrored or turned a quarter or a half, and a block typed onto it outside; a
 * stack that a turned block crosses, and one united with a turned block that a cylinder or cone
 * stands on. Each nests to the left or the right and stands in one of the places above.
 */
function nestedTypedUnions(seed: number, perKind: number): [string, SeededRow[]][] {
  const random = seeded(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)] as T;
  const size = () => pick([0.1, 0.15, 0.2, 0.25, 0.28, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 1.05, 1.2, 1.37, 1.4]);
  const coordinate = () => typed((random() - 0.5) * 2, pick([2, 3]));
  const axis = () => Math.floor(random() * 3) as 0 | 1 | 2;
  const angle = () => typed(random() * 360, 1);
  const nest = (parts: unknown[]) =>
    random() < 0.6 ? parts.reduce((inner, part) => boolean('union', [inner, part])) : parts.reduceRight((inner, part) => boolean('union', [part, inner]));
  /** `count` blocks on one line along `k`, each typed to start where the last one ends. */
  const stack = (count: number, k: 0 | 1 | 2) => {
    const centre: Vector = [coordinate(), coordinate(), coordinate()];
    let end = centre[k];
    return Array.from({ length: count }, (_, n) => {
      const dimensions: Vector = [size(), size(), size()];
      const at: Vector = [...centre];
      at[k] = n === 0 ? end : typed(end + dimensions[k] / 2, 3);
      end = typed(at[k] + dimensions[k] / 2, 3);
      return box(dimensions, at);
    });
  };
  /** `count` blocks, each typed against a face of the last one along an axis of its own, overlapping it across that face. */
  const chain = (count: number) => {
    let dimensions: Vector = [size(), size(), size()];
    let at: Vector = [coordinate(), coordinate(), coordinate()];
    const blocks = [box(dimensions, at)];
    for (let n = 1; n < count; n++) {
      const k = axis();
      const next: Vector = [size(), size(), size()];
      const nextAt = at.map((value, j) => typed(j === k ? value + ((random() < 0.5 ? -1 : 1) * (dimensions[k] + next[k])) / 2 : value + (random() - 0.5) * 0.8 * Math.min(dimensions[j]!, next[j]!), 3)) as Vector;
      blocks.push(box(next, nextAt));
      [dimensions, at] = [next, nextAt];
    }
    return blocks;
  };
  const kinds: Record<string, () => unknown> = {
    stacks: () => nest(stack(3 + Math.floor(random() * 3), axis())),
    chains: () => nest(chain(3 + Math.floor(random() * 2))),
    'subtract-then-union': () => {
      const [first, second, third] = chain(3) as [ReturnType<typeof box>, unknown, unknown];
      const { width, height, depth } = first.params;
      const notch = box([typed(width / 3, 3), typed(height * 2, 3), typed(depth / 3, 3)], [typed(first.position[0] - width / 2, 3), first.position[1], typed(first.position[2] - depth / 2, 3)]);
      const cut = boolean('subtract', [first, notch]);
      return random() < 0.5 ? boolean('union', [boolean('union', [cut, second]), third]) : boolean('union', [cut, boolean('union', [second, third])]);
    },
    'scaled groups': () => {
      const outer = pick([0.4, 0.5, 2.5, 7]);
      return { type: 'group', scale: [outer, outer, outer], position: [coordinate(), coordinate(), coordinate()], children: [{ type: 'group', scale: Array(3).fill(pick([0.2, 0.7, 1.5, 3])), children: [nest(chain(3))] }] };
    },
    'mirrored and turned': () => {
      const [low, high] = stack(2, 1) as [unknown, ReturnType<typeof box>];
      const [x, y, z] = high.position;
      // The pair's own transform, and where it takes the upper block's centre: about y, a turn or a mirror keeps its height.
      const [own, outside] = pick<[object, Vector]>([
        [{ scale: [-1, 1, 1] }, [-x, y, z]],
        [{ rotation: [0, 90, 0] }, [z, y, -x]],
        [{ rotation: [0, 180, 0] }, [-x, y, -z]],
        [{}, [x, y, z]],
      ]);
      const height = size();
      const top = typed(y + high.params.height / 2, 3);
      const union = boolean('union', [boolean('union', [low, high], own), box([size(), height, size()], [typed(outside[0]), typed(top + height / 2, 3), typed(outside[2])])]);
      // The pair without a transform of its own stands in a mirrored, turned group.
      return Object.keys(own).length === 0 ? { type: 'group', scale: [1, 1, -1], rotation: [0, 35, 0], children: [union] } : union;
    },
    'stacks crossed by a turned block': () => {
      const blocks = stack(2 + Math.floor(random() * 2), axis()) as ReturnType<typeof box>[];
      const turned = box([size(), size(), size()], blocks[0]!.position, { rotation: [angle(), angle(), angle()] });
      return random() < 0.5 ? boolean('union', [turned, nest(blocks)]) : nest([turned, ...blocks]);
    },
    'stacks beside a turned pair': () => {
      const blocks = stack(2, axis()) as ReturnType<typeof box>[];
      const rotation: Vector = [angle(), angle(), angle()];
      const [width, height, depth] = [size(), size(), size()];
      const [radius, tall] = [typed(Math.min(width, depth) * (0.1 + 0.3 * random()), 3), typed(0.1 + 0.4 * random(), 3)];
      const at = blocks[0]!.position;
      const standing = cylinder(radius, tall, along(at, turnedAxis(rotation, 1), (height + tall) / 2), rotation, pick(['cylinder', 'cone']));
      const pair = boolean('union', [box([width, height, depth], at, { rotation }), standing]);
      return random() < 0.5 ? boolean('union', [pair, nest(blocks)]) : boolean('union', [nest(blocks), pair]);
    },
  };
  return seededRows(kinds, perKind, pick);
}

describe('seeded nested unions of blocks typed to meet', () => {
  it.each(nestedTypedUnions(49, 200))('%s are one clean shell', (_, rows) => {
    const split = rows.flatMap((row) => {
      const part = seededReport(row);
      return isClean(part) && part.shells === 1 ? [] : [`${row[0]}, ${part.shells} shells: ${JSON.stringify(row[1])}`];
    });
    expect(split).toEqual([]);
  });
});
