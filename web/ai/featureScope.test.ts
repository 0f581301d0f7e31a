import { Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { box, group, nodeById, scene } from '../editing/testScenes';
import { buildSceneIndex } from '../scene/addressing';
import type { SceneDocument } from '../scene/types';
import {
  diametersAllowed,
  featureDiametersLabel,
  featureRows,
  keepExistingFeatures,
  toggleFeature,
  withFeatureDiameters,
  withFeatureLock,
} from './featureScope';

const cylinder = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'cylinder', ...extra });

const worldCentre = (doc: SceneDocument, id: string) =>
  new Vector3().setFromMatrixPosition(buildSceneIndex(doc).get(id)!.world).toArray();

/** A locked group holding a box and a cutter, beside a free cylinder inside a group scaled by 2. */
const model = scene([
  group('g', [box('b', { name: 'Lid' }), cylinder('c', { name: 'bolt hole', locked: true })], { locked: true }),
  group('s', [cylinder('hole', { params: { radius: 0.01, height: 0.02 }, position: [0.1, 0.2, 0.3] })], {
    scale: [2, 2, 2],
    position: [1, 0, 0],
  }),
  { id: 'u', type: 'boolean', operation: 'subtract', children: [box('base'), cylinder('cutter')] },
]);

describe('feature rows', () => {
  it('lists every part in pre-order, boolean operands included, with its lock state', () => {
    const rows = featureRows(buildSceneIndex(model));
    expect(rows.map((row) => [row.id, row.name, row.depth])).toEqual([
      ['g', 'group', 0],
      ['b', 'Lid', 1],
      ['c', 'bolt hole', 1],
      ['s', 'group', 0],
      ['hole', 'cylinder', 1],
      ['u', 'boolean', 0],
      ['base', 'box', 1],
      ['cutter', 'cylinder', 1],
    ]);
    // A locked group locks its whole subtree for targeting; only the group itself offers "Unlock".
    const lock = (id: string) => {
      const row = rows.find((entry) => entry.id === id);
      return [row?.locked, row?.effectivelyLocked, row?.ancestorLocked];
    };
    expect(lock('g')).toEqual([true, true, false]);
    expect(lock('b')).toEqual([false, true, true]);
    expect(lock('c')).toEqual([true, true, true]);
    expect(lock('hole')).toEqual([false, false, false]);
  });
});

describe('chosen features', () => {
  it('appends on ticking, removes on unticking, and drops ids the document no longer has', () => {
    expect(toggleFeature(['a', 'b'], 'c', true)).toEqual(['a', 'b', 'c']);
    expect(toggleFeature(['a', 'b', 'c'], 'b', false)).toEqual(['a', 'c']);
    expect(keepExistingFeatures(model, ['cutter', 'gone', 'b'])).toEqual(['cutter', 'b']);
    expect(keepExistingFeatures(null, ['b'])).toEqual([]);
    // Unchanged lists stay the same value, so a document change alone does not re-render.
    const kept = ['b', 'hole'];
    expect(keepExistingFeatures(model, kept)).toBe(kept);
  });

  it.each([
    [[], false],
    [['hole'], true],
    [['hole', 'cutter'], true],
    [['hole', 'base'], false],
    [['hole', 'gone'], false],
  ])('allows the diameter tool for %j: %s', (ids, allowed) => {
    expect(diametersAllowed(buildSceneIndex(model), ids)).toBe(allowed);
  });
});

describe('feature locks', () => {
  it('sets only the part’s own flag: unlocking a group leaves a locked part inside it locked', () => {
    const unlocked = withFeatureLock(model, 'g', false);
    expect(nodeById(unlocked, 'g').locked).toBe(false);
    expect(nodeById(unlocked, 'c').locked).toBe(true);
    expect(withFeatureLock(model, 'cutter', true)).toEqual(
      scene([...model.nodes.slice(0, 2), { ...model.nodes[2], children: [box('base'), cylinder('cutter', { locked: true })] }]),
    );
  });
});

describe('feature diameters', () => {
  it('gives a cylinder in a group scaled by 2 the world diameter in millimetres, its centre kept', () => {
    const doc = withFeatureDiameters(model, ['hole'], 6);
    expect(nodeById(doc, 'hole').params).toMatchObject({ radius: 0.0015, radiusTop: 0.0015, radiusBottom: 0.0015 });
    expect(worldCentre(doc, 'hole')).toEqual(worldCentre(model, 'hole'));
    expect(nodeById(doc, 'hole').params.height).toBe(0.02);
  });

  it.each([
    ['an empty field', ['hole'], 0, 'Choose cylinders and enter a positive diameter in millimeters.'],
    ['a negative value', ['hole'], -2, 'Choose cylinders and enter a positive diameter in millimeters.'],
    ['a non-numeric field', ['hole'], Number('abc'), 'Choose cylinders and enter a positive diameter in millimeters.'],
    ['more than 100,000', ['hole'], 100_001, 'Choose cylinders and enter a positive diameter in millimeters.'],
    ['a box', ['base'], 6, 'Diameter editing supports cylindrical parts and cylindrical Boolean cutters only.'],
    ['a cylinder locked after it was chosen', ['c'], 6, 'Locked part cannot change: bolt hole'],
  ])('refuses %s', (_case, ids, millimeters, message) => {
    expect(() => withFeatureDiameters(model, ids, millimeters)).toThrow(message);
  });

  it.each([
    [
      'a cylinder squashed across its axis',
      [1, 1, 2],
      6,
      'This cylinder has an elliptical or skewed transform. Use uniform radial scaling before setting a diameter.',
    ],
    ['a radius above 100 m', [0.1, 0.1, 0.1], 100_000, 'Invalid shape dimension; the requested value was not applied.'],
  ])('refuses %s', (_case, scale, millimeters, message) => {
    const doc = scene([cylinder('c', { scale })]);
    expect(() => withFeatureDiameters(doc, ['c'], millimeters)).toThrow(message);
  });

  it.each([
    [6, 'Set feature diameters to 6 mm'],
    [2.5, 'Set feature diameters to 2.5 mm'],
    [0.0000001, 'Set feature diameters to 0.0000001 mm'],
  ])('labels a diameter of %s as "%s"', (millimeters, label) => {
    expect(featureDiametersLabel(millimeters)).toBe(label);
  });
});
