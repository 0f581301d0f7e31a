import { describe, expect, it } from 'vitest';
import { formatReviewValue, reviewChanges, reviewLabel } from './reviewDiff';
import { normalizeScene } from './schema';
import type { SceneDocument, SceneNode } from './types';

const scene = (nodes: unknown[], extra: Record<string, unknown> = {}): SceneDocument =>
  normalizeScene({ version: 3, ...extra, nodes });

const box = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'box', ...extra });

/** A group "__proto__" holding "constructor" (named "Box") and "b2", and a root "free" with parameters. */
const base = scene(
  [
    { id: '__proto__', type: 'group', children: [box('constructor', { name: 'Box' }), box('b2')] },
    box('free', { params: { width: 0.5, depth: 0.25 } }),
  ],
  { name: 'Rig' },
);

function edited(change: (copy: SceneDocument) => void): SceneDocument {
  const copy = structuredClone(base);
  change(copy);
  return copy;
}

const group = (d: SceneDocument) => d.nodes[0] as SceneNode;
const free = (d: SceneDocument) => d.nodes[1] as SceneNode;

describe('reviewChanges', () => {
  it.each<[string, (d: SceneDocument) => void]>([
    ['identical documents', () => {}],
    ['a new document name', (d) => (d.name = 'Other')],
    ['reordered roots', (d) => d.nodes.reverse()],
    ['reordered children', (d) => group(d).children!.reverse()],
  ])('lists nothing for %s', (_, change) => {
    expect(reviewChanges(base, edited(change))).toEqual([]);
  });

  it('lists a recoloured part with the one material key that changed', () => {
    const later = edited((d) => (group(d).children![0]!.material!.color = '#ff0000'));
    expect(reviewChanges(base, later)).toEqual([
      {
        id: 'constructor',
        name: 'Box',
        kind: 'changed',
        fields: [{ field: 'material.color', before: '#b0b4bb', after: '#ff0000' }],
      },
    ]);
  });

  it('lists parameter keys that appear or vanish with the absent side left out', () => {
    const later = edited((d) => (free(d).params = { width: 0.75, radius: 0.1 }));
    expect(reviewChanges(base, later)[0]!.fields).toEqual([
      { field: 'params.width', before: 0.5, after: 0.75 },
      { field: 'params.depth', before: 0.25 },
      { field: 'params.radius', after: 0.1 },
    ]);
  });

  it('shows a move into a group as a parent change on the part only', () => {
    const later = edited((d) => group(d).children!.push(d.nodes.pop()!));
    expect(reviewChanges(base, later)).toEqual([
      { id: 'free', name: 'box', kind: 'changed', fields: [{ field: 'parent', before: null, after: '__proto__' }] },
    ]);
  });

  it('names a part by its type once its name is emptied', () => {
    const later = edited((d) => (group(d).children![0]!.name = ''));
    expect(reviewChanges(base, later)).toEqual([
      { id: 'constructor', name: 'box', kind: 'changed', fields: [{ field: 'name', before: 'Box', after: '' }] },
    ]);
  });

  it('lists every key of an added part, absent before, after the earlier parts', () => {
    const later = edited((d) => {
      free(d).position = [1, 0, 0];
      d.nodes.unshift(scene([box('hasOwnProperty', { params: { width: 2 } })]).nodes[0]!);
    });
    const changes = reviewChanges(base, later);
    expect(changes.map((c) => [c.id, c.kind])).toEqual([
      ['free', 'changed'],
      ['hasOwnProperty', 'added'],
    ]);
    const added = changes[1]!;
    expect(added.name).toBe('box');
    expect(added.fields.map((f) => f.field)).toEqual([
      'type',
      'params.width',
      'material.color',
      'material.metalness',
      'material.roughness',
      'material.opacity',
      'position',
      'rotation',
      'scale',
      'hidden',
      'locked',
      'parent',
    ]);
    expect(added.fields).toContainEqual({ field: 'type', after: 'box' });
    expect(added.fields).toContainEqual({ field: 'hidden', after: false });
    expect(added.fields).toContainEqual({ field: 'parent', after: null });
    expect(added.fields.every((f) => !('before' in f))).toBe(true);
  });

  it('lists a removed group before its children, each with its earlier values', () => {
    const later = edited((d) => d.nodes.shift());
    const changes = reviewChanges(base, later);
    expect(changes.map((c) => [c.id, c.name, c.kind])).toEqual([
      ['__proto__', 'group', 'removed'],
      ['constructor', 'Box', 'removed'],
      ['b2', 'box', 'removed'],
    ]);
    expect(changes[1]!.fields).toContainEqual({ field: 'parent', before: '__proto__' });
    expect(changes.every((c) => c.fields.every((f) => !('after' in f)))).toBe(true);
  });

  it('compares the partial material and the asset of imported meshes', () => {
    const asset = 'a'.repeat(64);
    const before = scene([{ id: 'm', type: 'mesh', assetId: asset }]);
    const after = scene([{ id: 'm', type: 'mesh', assetId: 'b'.repeat(64), material: { opacity: 0.5 } }]);
    expect(reviewChanges(before, after)[0]!.fields).toEqual([
      { field: 'material.opacity', after: 0.5 },
      { field: 'assetId', before: asset, after: 'b'.repeat(64) },
    ]);
  });

  it('refuses documents without unique IDs', () => {
    const twice = edited((d) => (free(d).id = 'b2'));
    expect(() => reviewChanges(base, twice)).toThrow('Every part must have a unique permanent ID.');
  });
});

describe('reviewLabel', () => {
  it.each([
    ['position', 'Local position (X, Y, Z)'],
    ['rotation', 'Local rotation (X, Y, Z)'],
    ['scale', 'Local scale (X, Y, Z)'],
    ['params.radiusTop', 'Top radius'],
    ['params.radiusBottom', 'Bottom radius'],
    ['params.points', 'Profile points'],
    ['params.width', 'Width'],
    ['params.height', 'Height'],
    ['params.depth', 'Depth'],
    ['params.radius', 'Radius'],
    ['params.tube', 'Tube radius'],
    ['params.length', 'Length'],
    ['params.bevel', 'Bevel'],
    ['params.segments', 'Segments'],
    ['material.color', 'Color'],
    ['material.emissive', 'Emissive color'],
    ['material.metalness', 'Metalness'],
    ['material.roughness', 'Roughness'],
    ['material.opacity', 'Opacity'],
    ['parent', 'Parent part'],
    ['type', 'Type'],
    ['name', 'Name'],
    ['hidden', 'Hidden'],
    ['locked', 'Locked'],
    ['assetId', 'AssetId'],
    ['operation', 'Operation'],
    ['constructor', 'Constructor'],
  ])('%s reads "%s"', (field, label) => {
    expect(reviewLabel(field)).toBe(label);
  });
});

describe('formatReviewValue', () => {
  const longName = 'x'.repeat(300);
  it.each<[string, unknown, string]>([
    ['parent', null, '—'],
    ['name', undefined, '—'],
    ['params.radius', 0.003, '3 mm'],
    ['params.radius', 0.004, '4 mm'],
    ['params.width', 0.05, '50 mm'],
    ['params.width', 0.1 + 0.2, '300 mm'],
    ['params.height', 1.23456789012, '1234.5679 mm'],
    ['params.depth', 1e-10, '0.0000001 mm'],
    ['params.depth', 100, '100000 mm'],
    ['params.segments', 32, '32'],
    ['position', [0.1, -0.25, -0], '100, -250, 0 mm'],
    ['position', [0.0001234567891, 0, 1000], '0.12345679, 0, 1000000 mm'],
    ['rotation', [0, 45.5, -90], '0, 45.5, -90°'],
    ['params.points', [[0, 0.001], [0.0125, -0.02]], '[[0,1],[12.5,-20]] mm'],
    ['scale', [1, 1, 1], '[1,1,1]'],
    ['hidden', true, 'true'],
    ['locked', false, 'false'],
    ['name', 'Lid', 'Lid'],
    ['name', '', ''],
    ['material.color', '#abc', '#abc'],
    ['material.opacity', 0.5, '0.5'],
    ['name', longName, `${'x'.repeat(240)}…`],
    ['name', 'y'.repeat(240), 'y'.repeat(240)],
  ])('%s %j reads %j', (field, value, text) => {
    expect(formatReviewValue(field, value)).toBe(text);
  });
});
