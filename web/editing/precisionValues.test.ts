import { BoxGeometry, Group, Mesh } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { applyManualChange } from '../scene/operations';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument, Vec3 } from '../scene/types';
import { displayUnits, UnitTable, type DisplayUnit } from '../scene/units';
import {
  acceptedSnapStep,
  builtPartSize,
  displayNumber,
  fieldNumber,
  gizmoSnap,
  sizeChange,
  snapStepInUnit,
  sizeFields,
  transformFieldChange,
  transformFieldValue,
} from './precisionValues';
import { box, nodeById, scene } from './testScenes';
import { finiteTripleMessage, noThicknessMessage, nonPositiveSizeMessage, setTransform } from './transformEdits';

describe('number display', () => {
  it.each([
    [0.1 + 0.2, '0.3'],
    [30.000000000000004, '30'],
    [1 / 3, '0.3333333333'],
    [-0, '0'],
    [1234567.891, '1234567.891'],
    [1e-12, '1e-12'],
  ])('%s shows as %s', (value, text) => {
    expect(displayNumber(value)).toBe(text);
  });

  it('reads empty or blank text as NaN, never as zero', () => {
    expect(fieldNumber('')).toBeNaN();
    expect(fieldNumber('   ')).toBeNaN();
    expect(fieldNumber('2.5')).toBe(2.5);
  });
});

describe('move snap step', () => {
  it.each<[string, DisplayUnit, number | null]>([
    ['2', 'mm', 2],
    ['0.001', 'mm', 0.001],
    ['1000000', 'mm', 1_000_000],
    ['1000000.5', 'mm', null],
    ['100000', 'cm', 100_000],
    ['100001', 'cm', null],
    ['1000', 'm', 1000],
    ['1001', 'm', null],
    ['39370', 'in', 39370],
    ['39371', 'in', null],
    ['0', 'mm', null],
    ['-1', 'mm', null],
    ['', 'mm', null],
    ['abc', 'mm', null],
    ['Infinity', 'mm', null],
  ])('%s in %s is taken as %s', (text, unit, step) => {
    expect(acceptedSnapStep(text, unit)).toBe(step);
  });

  it('is a length in the display unit and turns off entirely with snapping off', () => {
    expect(gizmoSnap(true, 1, 'mm')).toBeCloseTo(0.001, 12);
    // The number stays when the unit changes, so its length does.
    expect(gizmoSnap(true, 1, 'cm')).toBeCloseTo(0.01, 12);
    expect(gizmoSnap(false, 5, 'm')).toBe(0);
  });

  it.each<[number, DisplayUnit, number]>([
    [1_000_000, 'm', 1000],
    [1_000_000, 'cm', 100_000],
    [1_000_000, 'in', 1000 / 0.0254],
    [5, 'm', 5],
  ])('a step of %s becomes at most 1000 m when the unit changes to %s', (step, unit, kept) => {
    expect(snapStepInUnit(step, unit)).toBe(kept);
  });
});

describe('size fields', () => {
  const doc = scene([box('a', { scale: [1.5, -2, 1] }), box('g', { params: { width: 1, height: 0, depth: 1 } })]);
  const part = nodeById(doc, 'a');

  it('shows the scaled own size in the display unit; a mirrored axis shows its magnitude', () => {
    const shown = sizeFields(part, [0.2, 0.1, 0.3], 'cm').map((field) => displayNumber(field.value));
    expect(shown).toEqual(['30', '20', '30']);
  });

  it('disables every field without a build, and an axis without thickness', () => {
    expect(sizeFields(part, null, 'mm')).toEqual([0, 1, 2].map(() => ({ value: 0, disabled: true })));
    expect(sizeFields(part, [1, 0, 1e-11], 'mm').map((field) => field.disabled)).toEqual([false, true, true]);
  });

  it('turns an entered size into a scale that keeps a mirrored axis mirrored', () => {
    expect(sizeChange(part, [0.2, 0.1, 0.3], 0, 60, 'cm').scale![0]).toBeCloseTo(3, 12);
    expect(sizeChange(part, [0.2, 0.1, 0.3], 1, 50, 'cm').scale).toEqual([1.5, -5, 1]);
  });

  it('reads a float32 build at the size it was made: 0.2 m scaled 1.5 shows 30 cm, and 60 cm is scale 3', () => {
    const root = new Group();
    const built = new Mesh(new BoxGeometry(0.2, 0.24, 0.024));
    built.userData.nodePath = '0';
    root.add(built);
    const base = builtPartSize(root, '0')!;
    const shown = sizeFields(part, base, 'cm').map((field) => displayNumber(field.value));
    expect(shown).toEqual(['30', '48', '2.4']);
    expect(sizeFields(part, base, 'mm').map((field) => displayNumber(field.value))).toEqual(['300', '480', '24']);
    expect(sizeChange(part, base, 0, 60, 'cm').scale).toEqual([3, -2, 1]);
  });

  it.each([
    [Number.NaN, 0, nonPositiveSizeMessage],
    [0, 0, nonPositiveSizeMessage],
    [-3, 0, nonPositiveSizeMessage],
    [5, 1, noThicknessMessage],
  ])('entering %s on axis %s fails with the size message', (value, axis, message) => {
    expect(() => sizeChange(part, [0.2, 0, 0.3], axis as 0 | 1, value, 'mm')).toThrow(message);
  });
});

describe('a typed size reads back as typed', () => {
  /** The shown size of the part's axis, measured from a real build as the inspector does. */
  const shownSize = (doc: SceneDocument, axis: 0 | 1 | 2, unit: DisplayUnit) =>
    displayNumber(sizeFields(nodeById(doc, 'p'), measured(doc), unit)[axis]!.value);
  const measured = (doc: SceneDocument): Vec3 => builtPartSize(buildScene(doc), '0')!;

  /** Typing `text` into the size field and committing it, through the rebase and a save and load. */
  function typeSize(doc: SceneDocument, axis: 0 | 1 | 2, text: string, unit: DisplayUnit): SceneDocument {
    const change = sizeChange(nodeById(doc, 'p'), measured(doc), axis, fieldNumber(text), unit);
    const committed = applyManualChange(doc, setTransform(doc, '0', change));
    return normalizeScene(JSON.parse(JSON.stringify(committed)));
  }

  const parts: [string, Record<string, unknown>][] = [
    ['the robot head', { type: 'box', params: { width: 0.55, height: 0.38, depth: 0.38 } }],
    ['a 350 mm box', { type: 'box', params: { width: 0.35, height: 0.35, depth: 0.35 } }],
    ['a 20 cm box scaled 1.5, mirrored in Y', { type: 'box', params: { width: 0.2, height: 0.2, depth: 0.2 }, scale: [1.5, -1.5, 1] }],
    ['an odd box', { type: 'box', params: { width: 0.123456, height: 0.0987654, depth: 0.3333333 } }],
    ['a 0.1 mm box', { type: 'box', params: { width: 0.0001, height: 0.0001, depth: 0.0001 } }],
    ['a 50 m box scaled 0.03', { type: 'box', params: { width: 50, height: 50, depth: 50 }, scale: [0.03, 0.03, 0.03] }],
    ['a cylinder', { type: 'cylinder', params: { radiusTop: 0.07, radiusBottom: 0.07, height: 0.42 }, rotation: [0, 30, 0] }],
    ['a sphere', { type: 'sphere', params: { radius: 0.045 } }],
  ];

  /** Sizes a user might type: 1 to 10 significant digits, for scales across the whole allowed range (seeded, so runs agree). */
  function typedSizes(shown: number, count: number, seed: number): string[] {
    let state = seed;
    const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
    return Array.from({ length: count }, () => {
      const factor = 10 ** (-2.9 + 3.85 * random());
      return String(Number((shown * factor).toPrecision(1 + Math.floor(random() * 10))));
    });
  }

  it.each(parts)('%s, on every axis in every unit', (_, part) => {
    const doc = scene([{ id: 'p', ...part }]);
    const misses: string[] = [];
    for (const unit of displayUnits) {
      for (const axis of [0, 1, 2] as const) {
        const scale = Math.abs(nodeById(doc, 'p').scale[axis]);
        for (const text of typedSizes(Number(shownSize(doc, axis, unit)) / scale, 24, axis * 7 + unit.length)) {
          const after = typeSize(doc, axis, text, unit);
          const shown = shownSize(after, axis, unit);
          if (Number(shown) !== Number(text)) misses.push(`${text} ${unit} on axis ${axis} reads back as ${shown}`);
        }
      }
    }
    expect(misses).toEqual([]);
  });

  it('keeps the scale clean: 60 cm on a part shown as 30 cm is scale 3, a mirrored axis stays mirrored', () => {
    const doc = scene([{ id: 'p', type: 'box', params: { width: 0.2, height: 0.2, depth: 0.2 }, scale: [1.5, -1.5, 1] }]);
    expect(shownSize(doc, 0, 'cm')).toBe('30');
    expect(nodeById(typeSize(doc, 0, '60', 'cm'), 'p').scale).toEqual([3, -1.5, 1]);
    expect(nodeById(typeSize(doc, 1, '600', 'mm'), 'p').scale).toEqual([1.5, -3, 1]);
    expect(nodeById(typeSize(doc, 2, '10', 'cm'), 'p').scale).toEqual([1.5, -1.5, 0.5]);
  });

  it.each<[string, number, string, DisplayUnit]>([
    ['450', 1, '450', 'mm'],
    ['5', 1, '5', 'mm'],
    ['17.5', 0, '17.5', 'in'],
    ['0.45', 2, '0.45', 'm'],
  ])('%s on axis %s of the robot head shows %s %s', (text, axis, shown, unit) => {
    const doc = scene([{ id: 'p', ...parts[0]![1] }]);
    expect(shownSize(typeSize(doc, axis as 0 | 1 | 2, text, unit), axis as 0 | 1 | 2, unit)).toBe(shown);
  });
});

describe('transform fields', () => {
  const part = nodeById(scene([box('a', { position: [0.25, 0, -1], rotation: [0, 45, 0], scale: [2, 2, 2] })]), 'a');

  it('shows positions in the display unit and rotation and scale as they are', () => {
    expect(transformFieldValue(part, 'position', 0, 'mm')).toBe(250);
    expect(transformFieldValue(part, 'position', 2, 'cm')).toBe(-100);
    expect(transformFieldValue(part, 'rotation', 1, 'mm')).toBe(45);
    expect(transformFieldValue(part, 'scale', 0, 'in')).toBe(2);
  });

  it('sends the whole triple with one component replaced, positions in metres', () => {
    expect(transformFieldChange(part, 'position', 1, 12, 'cm')).toEqual({ position: [0.25, 0.12, -1] });
    expect(transformFieldChange(part, 'rotation', 2, 90, 'mm')).toEqual({ rotation: [0, 45, 90] });
    expect(transformFieldChange(part, 'scale', 0, 0.5, 'm')).toEqual({ scale: [0.5, 2, 2] });
    expect(part.position).toEqual([0.25, 0, -1]);
  });

  it('an emptied position field is refused by the transform check', () => {
    const doc = scene([box('a')]);
    const change = transformFieldChange(nodeById(doc, 'a'), 'position', 0, fieldNumber(''), 'mm');
    expect(() => setTransform(doc, '0', change)).toThrow(finiteTripleMessage('position'));
  });
});

describe('built part size', () => {
  it('measures the part object without its own scale, and is null for a part the build lacks', () => {
    const root = new Group();
    const part = new Mesh(new BoxGeometry(0.2, 0.4, 0.6));
    part.userData.nodePath = '0';
    part.scale.set(3, 3, 3);
    root.add(part);
    const size = builtPartSize(root, '0')!;
    expect(size.map((value) => Number(value.toFixed(6)))).toEqual([0.2, 0.4, 0.6]);
    expect(builtPartSize(root, '1')).toBeNull();
  });
});
