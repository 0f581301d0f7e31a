import { Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import {
  assertUnlocked,
  buildSceneIndex,
  collectAssetIds,
  flattenParts,
  isEffectivelyLocked,
  isPathLocked,
  pathHasFlag,
  pathsOfIds,
  resolvePartPath,
  topmostPaths,
} from './addressing';
import type { SceneDocument, SceneNode } from './types';

/** A normalised node with default values; `extra` overrides them. */
function node(id: string, extra: Partial<SceneNode> = {}): SceneNode {
  return {
    id,
    hidden: false,
    locked: false,
    type: 'box',
    params: {},
    position: [0, 0, 0],
    rotation: [0, 0, 0],
    scale: [1, 1, 1],
    material: { color: '#b0b4bb', metalness: 0.1, roughness: 0.6, opacity: 1 },
    ...extra,
  };
}

const group = (id: string, children: SceneNode[], extra: Partial<SceneNode> = {}) =>
  node(id, { type: 'group', children, ...extra });
const boolean = (id: string, children: [SceneNode, SceneNode], extra: Partial<SceneNode> = {}) =>
  node(id, { type: 'boolean', operation: 'subtract', children, ...extra });
const mesh = (id: string, assetId: string) => node(id, { type: 'mesh', assetId, material: undefined });
const doc = (...nodes: SceneNode[]): SceneDocument => ({ version: 3, units: 'm', nodes });

/**
 * 0 grp (group)
 *   0.0 bool (boolean)
 *     0.0.0 opA, 0.0.1 opB
 *   0.1 inner (group) > 0.1.0 leaf
 * 1 solo
 * 2 cut (boolean) > 2.0 base, 2.1 tool
 */
const sample = doc(
  group('grp', [boolean('bool', [node('opA'), node('opB')]), group('inner', [node('leaf')])]),
  node('solo'),
  boolean('cut', [node('base'), node('tool')]),
);

describe('resolvePartPath', () => {
  it.each([
    ['0', 'grp'],
    ['2.1', 'tool'],
    ['0.0.1', 'opB'],
    ['0.1.0', 'leaf'],
    ['01', 'solo'],
  ])('resolves %j to %s', (path, id) => {
    expect(resolvePartPath(sample, path).id).toBe(id);
  });

  it('returns the document’s own node', () => {
    expect(resolvePartPath(sample, '2.1')).toBe(sample.nodes[2]?.children?.[1]);
  });

  it.each([
    ['', 'Invalid part selection'],
    ['0.a', 'Invalid part selection'],
    ['1.', 'Invalid part selection'],
    ['.1', 'Invalid part selection'],
    ['-1', 'Invalid part selection'],
    [' 0', 'Invalid part selection'],
    ['1e0', 'Invalid part selection'],
    ['9.a', 'Invalid part selection'],
    ['5', 'The selected part no longer exists'],
    ['3', 'The selected part no longer exists'],
    ['1.0', 'The selected part no longer exists'],
    ['2.2', 'The selected part no longer exists'],
    ['99999999999999999999', 'The selected part no longer exists'],
  ])('refuses %j with %j', (path, message) => {
    expect(() => resolvePartPath(sample, path)).toThrow(new Error(message));
  });
});

describe('flattenParts', () => {
  it('lists roots and group members in pre-order but never boolean operands', () => {
    expect(flattenParts(sample).map(({ path, node, depth }) => [path, node.id, depth])).toEqual([
      ['0', 'grp', 0],
      ['0.0', 'bool', 1],
      ['0.1', 'inner', 1],
      ['0.1.0', 'leaf', 2],
      ['1', 'solo', 0],
      ['2', 'cut', 0],
    ]);
  });

  it('gives an empty list for an empty document', () => {
    expect(flattenParts(doc())).toEqual([]);
  });
});

describe('topmostPaths', () => {
  it.each([
    [['0.1', '0', '0.1', '10', '1'], ['0', '10', '1']],
    [['1.2.3', '1.2', '1.20'], ['1.2', '1.20']],
    [['3', '2', '3'], ['3', '2']],
    [[], []],
  ])('%j gives %j', (paths, expected) => {
    expect(topmostPaths(paths)).toEqual(expected);
  });
});

describe('pathsOfIds', () => {
  it.each([
    ['a root and its child give the root only', ['leaf', 'grp'], ['0']],
    ['paths come in document order, not ID order', ['cut', 'leaf', 'solo'], ['0.1.0', '1', '2']],
    ['boolean operands and unknown IDs give nothing', ['opA', 'tool', 'missing'], []],
    ['a nested group and its member give the group', ['leaf', 'inner'], ['0.1']],
  ])('%s', (_, ids, expected) => {
    expect(pathsOfIds(sample, ids)).toEqual(expected);
  });

  it('treats prototype-like IDs as ordinary IDs', () => {
    const tricky = doc(node('__proto__'), node('constructor'));
    expect(pathsOfIds(tricky, ['constructor', '__proto__', 'toString'])).toEqual(['0', '1']);
  });
});

describe('pathHasFlag', () => {
  const flagged = doc(
    group('top', [group('mid', [node('low')], { hidden: true })]),
    node('flat', { locked: true }),
  );

  it.each([
    ['0.0.0', 'hidden', true],
    ['0.0', 'hidden', true],
    ['0', 'hidden', false],
    ['0.0.0', 'locked', false],
    ['1', 'locked', true],
    ['1', 'hidden', false],
  ] as const)('%s has %s: %s', (path, flag, expected) => {
    expect(pathHasFlag(flagged, path, flag)).toBe(expected);
  });

  it('passes resolution errors through', () => {
    expect(() => pathHasFlag(flagged, '0.x', 'hidden')).toThrow('Invalid part selection');
    expect(() => pathHasFlag(flagged, '0.1', 'hidden')).toThrow('The selected part no longer exists');
  });
});

describe('the two lock tests', () => {
  // 0 holder (unlocked) > 0.0 held (locked)
  // 1 grand (locked) > 1.0 parent > 1.0.0 child
  // 2 shell (boolean) > 2.0 lockedOperand (locked), 2.1 free
  // 3 loose
  const locks = doc(
    group('holder', [node('held', { locked: true })]),
    group('grand', [group('parent', [node('child')])], { locked: true }),
    boolean('shell', [node('lockedOperand', { locked: true }), node('free')]),
    node('loose'),
  );
  const index = buildSceneIndex(locks);

  it.each([
    ['an unlocked group holding a locked part', '0', 'holder', true, false],
    ['the locked part itself', '0.0', 'held', true, true],
    ['a part whose grandparent is locked', '1.0.0', 'child', true, true],
    ['a group under a locked group', '1.0', 'parent', true, true],
    ['a boolean with a locked operand', '2', 'shell', true, false],
    ['an unlocked operand beside a locked one', '2.1', 'free', false, false],
    ['a free part', '3', 'loose', false, false],
  ])('%s: by path %s, by index %s', (_, path, id, byPath, byIndex) => {
    expect(isPathLocked(locks, path)).toBe(byPath);
    expect(isEffectivelyLocked(index, id)).toBe(byIndex);
  });

  it('counts an ID that is not in the index as unlocked', () => {
    expect(isEffectivelyLocked(index, 'nowhere')).toBe(false);
    expect(isEffectivelyLocked(index, 'constructor')).toBe(false);
  });

  it('assertUnlocked refuses a list holding any locked path', () => {
    expect(() => assertUnlocked(locks, ['3', '0'])).toThrow(
      new Error('Unlock the selected parts and their parent groups before editing.'),
    );
    expect(() => assertUnlocked(locks, ['3', '2.1'])).not.toThrow();
    expect(() => assertUnlocked(locks, [])).not.toThrow();
    expect(() => assertUnlocked(locks, ['3', '7'])).toThrow('The selected part no longer exists');
  });
});

describe('buildSceneIndex', () => {
  it('indexes every node in pre-order with parent, path and ancestors', () => {
    const index = buildSceneIndex(sample);
    expect([...index].map(([id, e]) => [id, e.parentId, e.path, e.ancestors])).toEqual([
      ['grp', null, '0', []],
      ['bool', 'grp', '0.0', ['grp']],
      ['opA', 'bool', '0.0.0', ['grp', 'bool']],
      ['opB', 'bool', '0.0.1', ['grp', 'bool']],
      ['inner', 'grp', '0.1', ['grp']],
      ['leaf', 'inner', '0.1.0', ['grp', 'inner']],
      ['solo', null, '1', []],
      ['cut', null, '2', []],
      ['base', 'cut', '2.0', ['cut']],
      ['tool', 'cut', '2.1', ['cut']],
    ]);
    expect(index.get('tool')?.node).toBe(sample.nodes[2]?.children?.[1]);
  });

  it('chains world matrices from the root down', () => {
    const nested = doc(
      group('outer', [group('middle', [node('tip', { position: [0, 0, 1] })], { rotation: [0, 0, 90] })], {
        position: [10, 0, 0],
        scale: [2, 2, 2],
      }),
    );
    const world = buildSceneIndex(nested).get('tip')?.world;
    const origin = new Vector3(1, 0, 0).applyMatrix4(world!);
    // local (1,0,0) → tip (1,0,1) → middle (0,1,1) → outer (10,2,2)
    expect(origin.x).toBeCloseTo(10, 12);
    expect(origin.y).toBeCloseTo(2, 12);
    expect(origin.z).toBeCloseTo(2, 12);
  });

  it('keeps IDs such as "__proto__" and "constructor" as ordinary keys', () => {
    const index = buildSceneIndex(doc(group('__proto__', [node('constructor', { locked: true })]), node('hasOwnProperty')));
    expect([...index.keys()]).toEqual(['__proto__', 'constructor', 'hasOwnProperty']);
    expect(index.get('constructor')?.ancestors).toEqual(['__proto__']);
    expect(isEffectivelyLocked(index, 'constructor')).toBe(true);
    expect(isEffectivelyLocked(index, '__proto__')).toBe(false);
    expect(isEffectivelyLocked(index, 'toString')).toBe(false);
  });

  it.each([
    ['a boolean operand repeating a root’s ID', doc(node('twin'), boolean('b', [node('twin'), node('other')]))],
    ['two roots with the same ID', doc(node('same'), node('same'))],
    ['an empty ID', doc(node(''))],
    ['a missing ID', doc({ ...node('x'), id: undefined } as unknown as SceneNode)],
  ])('refuses %s', (_, document) => {
    expect(() => buildSceneIndex(document)).toThrow(new Error('Every part must have a unique permanent ID.'));
  });
});

describe('collectAssetIds', () => {
  const a = 'a'.repeat(64);
  const b = 'b'.repeat(64);
  const c = 'c'.repeat(64);

  it('lists distinct assets in pre-order, first occurrence first', () => {
    expect(collectAssetIds(doc(group('g', [mesh('m1', a)]), mesh('m2', a), mesh('m3', b)))).toEqual([a, b]);
  });

  it('looks into boolean operands and ignores other nodes', () => {
    expect(collectAssetIds(doc(boolean('bb', [node('x'), mesh('m', c)]), node('y', { assetId: b })))).toEqual([c]);
  });
});
