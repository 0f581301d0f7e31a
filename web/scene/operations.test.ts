import { describe, expect, it } from 'vitest';
import {
  applyManualChange,
  applySceneOperations,
  diffScenes,
  type ApplyMode,
  type PartValue,
  type SceneOperation,
} from './operations';
import { normalizeScene } from './schema';
import { SceneError, type SceneDocument, type SceneNode } from './types';

type PutOperation = Extract<SceneOperation, { op: 'put' }>;

const assetA = 'a'.repeat(64);

/** A normalised document from compact input (version 2 unless given). */
function scene(nodes: unknown[], extra: Record<string, unknown> = {}): SceneDocument {
  return normalizeScene({ version: 2, ...extra, nodes });
}

const box = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'box', ...extra });
const group = (id: string, children: unknown[], extra: Record<string, unknown> = {}) => ({
  id,
  type: 'group',
  children,
  ...extra,
});

/** Frozen all the way down, so any write into a caller's document throws. */
function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

function findIn(nodes: SceneNode[], id: string): SceneNode | undefined {
  for (const node of nodes) {
    const found = node.id === id ? node : findIn(node.children ?? [], id);
    if (found) return found;
  }
  return undefined;
}

function findNode(nodes: SceneNode[], id: string): SceneNode {
  const found = findIn(nodes, id);
  if (!found) throw new Error(`no part ${id}`);
  return found;
}

/** A mutable copy of `doc` changed by `change`. */
function edited(doc: SceneDocument, change: (copy: SceneDocument) => void): SceneDocument {
  const copy = structuredClone(doc);
  change(copy);
  return copy;
}

const roundTrip = (a: SceneDocument, b: SceneDocument, mode: ApplyMode = 'manual') =>
  applySceneOperations(a, diffScenes(a, b), mode);

/** Two roots, a group of two boxes and a free box; the IDs include names of Object.prototype members. */
const base = deepFreeze(
  scene([group('__proto__', [box('constructor', { name: 'Lid' }), box('b2')], { name: 'A' }), group('B', [box('b3')]), box('free')], {
    name: 'Rig',
  }),
);

describe('diffScenes', () => {
  it('gives nothing for identical documents, and applying a document to itself changes nothing', () => {
    expect(diffScenes(base, base)).toEqual([]);
    expect(JSON.stringify(applyManualChange(base, base))).toBe(JSON.stringify(base));
  });

  it.each<[string, (doc: SceneDocument) => void, SceneOperation[]]>([
    ['renaming the document', (d) => (d.name = 'Other'), [{ op: 'title', name: 'Other' }]],
    ['clearing the document name', (d) => delete d.name, [{ op: 'title' }]],
    ['reordering roots', (d) => d.nodes.reverse(), [{ op: 'roots', ids: ['free', 'B', '__proto__'] }]],
    [
      'recolouring one part',
      (d) => (findNode(d.nodes, 'constructor').material = { color: '#ff0000', metalness: 0.1, roughness: 0.6, opacity: 1 }),
      [
        {
          op: 'put',
          id: 'constructor',
          value: {
            id: 'constructor',
            hidden: false,
            locked: false,
            name: 'Lid',
            type: 'box',
            params: {},
            position: [0, 0, 0],
            rotation: [0, 0, 0],
            scale: [1, 1, 1],
            material: { color: '#ff0000', metalness: 0.1, roughness: 0.6, opacity: 1 },
          },
          children: [],
        },
      ],
    ],
  ])('%s gives exactly one operation', (_, change, expected) => {
    expect(diffScenes(base, edited(base, change))).toEqual(expected);
  });

  it('moving a part between groups puts both groups and not the part', () => {
    const after = edited(base, (d) => {
      const [a, b] = d.nodes as [SceneNode, SceneNode];
      b.children!.push(a.children!.shift()!);
    });
    const ops = diffScenes(base, after);
    expect(ops.map((op) => [op.op, 'id' in op ? op.id : null])).toEqual([
      ['put', '__proto__'],
      ['put', 'B'],
    ]);
    expect(ops[1]).toMatchObject({ children: ['b3', 'constructor'] });
    expect(ops[0]).not.toHaveProperty('value.children');
  });

  it('emits removes, then puts, then one roots, then one title', () => {
    const after = scene([box('new'), box('free', { position: [1, 0, 0] }), group('B', [box('b3')])], { name: 'X' });
    expect(diffScenes(base, after).map((op) => op.op)).toEqual([
      'remove', // __proto__
      'remove', // constructor
      'remove', // b2
      'put', // new
      'put', // free
      'roots',
      'title',
    ]);
  });

  it('hands out copies that share nothing with the later document', () => {
    const after = edited(base, (d) => (findNode(d.nodes, 'free').position = [2, 0, 0]));
    const [put] = diffScenes(base, after) as [PutOperation];
    put.value.position[0] = 99;
    expect(findNode(after.nodes, 'free').position[0]).toBe(2);
  });

  it('refuses documents with a missing or repeated ID', () => {
    const twice = edited(base, (d) => (findNode(d.nodes, 'b2').id = 'free'));
    const missing = edited(base, (d) => (findNode(d.nodes, 'b2').id = ''));
    for (const bad of [twice, missing]) {
      expect(() => diffScenes(base, bad)).toThrow('Every part must have a unique permanent ID.');
      expect(() => diffScenes(bad, base)).toThrow('Every part must have a unique permanent ID.');
      expect(() => applyManualChange(base, bad)).toThrow('Every part must have a unique permanent ID.');
    }
  });
});

describe('diff then apply reproduces the later document', () => {
  const mesh = { id: 'm1', type: 'mesh', assetId: assetA, material: { color: '#f00' } };
  const v3 = deepFreeze(scene([group('g', [mesh, box('x')]), box('y')], { version: 3 }));
  const deep = (levels: number, leaf: unknown): unknown =>
    levels === 0 ? leaf : group(`d${levels}`, [deep(levels - 1, leaf)]);

  it.each<[string, SceneDocument, SceneDocument]>([
    ['added root and child', base, edited(base, (d) => {
      d.nodes.push(normalizeScene([box('hasOwnProperty')]).nodes[0]!);
      findNode(d.nodes, 'B').children!.unshift(normalizeScene([box('toString', { name: 'New' })]).nodes[0]!);
    })],
    ['removed group with its children', base, scene([group('B', [box('b3')]), box('free')], { name: 'Rig' })],
    ['ungrouped', base, scene([box('constructor', { name: 'Lid' }), box('b2'), group('B', [box('b3')]), box('free')], { name: 'Rig' })],
    ['regrouped one level deeper', base, scene([group('outer', [group('__proto__', [box('constructor', { name: 'Lid' }), box('b2')], { name: 'A' })]), group('B', [box('b3')]), box('free')])],
    ['every part replaced', base, scene([box('n1'), group('n2', [box('n3')])], { name: 'New' })],
    ['emptied', base, scene([])],
    ['twelve levels deep', base, scene([deep(12, box('leaf'))])],
    ['format 3 with a mesh moved and recoloured', v3, scene([{ ...mesh, material: { roughness: 1 } }, group('g', [box('x')]), box('y')], { version: 3 })],
    ['boolean from two existing parts', base, scene([{ id: 'cut', type: 'boolean', operation: 'subtract', children: [box('b2'), box('free', { position: [0.5, 0, 0] })] }, group('B', [box('b3')])])],
  ])('%s', (_, a, b) => {
    expect(JSON.stringify(roundTrip(a, b))).toBe(JSON.stringify(b));
  });

  it('also in mode "ai" when no part changes its flags', () => {
    const b = scene([box('free', { params: { width: 2 } }), box('z', { hidden: true, locked: true })]);
    expect(JSON.stringify(roundTrip(base, b, 'ai'))).toBe(JSON.stringify(b));
  });

  it('keeps format 3 after the last mesh leaves, and raises format 2 to 3 when a mesh arrives', () => {
    expect(roundTrip(v3, scene([box('y')], { version: 3 })).version).toBe(3);
    const withMesh = applySceneOperations(base, [
      { op: 'put', id: 'm1', value: normalizeScene({ version: 3, nodes: [mesh] }).nodes[0]!, children: [] },
      { op: 'roots', ids: ['__proto__', 'B', 'free', 'm1'] },
    ]);
    expect(withMesh.version).toBe(3);
    expect(findNode(withMesh.nodes, 'm1').assetId).toBe(assetA);
  });
});

describe('applySceneOperations refusals', () => {
  const put = (id: string, children: string[] = [], extra: Record<string, unknown> = {}): PutOperation => ({
    op: 'put',
    id,
    value: normalizeScene([box(id, extra)]).nodes[0]!,
    children,
  });
  const cut = deepFreeze(
    scene([{ id: 'cut', type: 'boolean', operation: 'union', children: [box('o1'), box('o2')] }]),
  );
  const putGroup = (id: string, children: string[]): SceneOperation => ({
    op: 'put',
    id,
    value: { ...normalizeScene([group(id, [box('x')])]).nodes[0]!, children: undefined } as PartValue,
    children,
  });
  /** Nested groups c0 > c1 > … with a box at depth `levels`, added as the first root. */
  const chain = (levels: number): SceneOperation[] => [
    ...Array.from({ length: levels }, (_, i) => putGroup(`c${i}`, [`c${i + 1}`])),
    put(`c${levels}`),
    { op: 'roots', ids: ['c0', '__proto__', 'B', 'free'] },
  ];

  it.each<[string, SceneDocument, unknown[], string]>([
    ['903 operations, checked before anything else', base, Array.from({ length: 903 }, () => ({ op: 'bogus' })), 'Too many scene operations.'],
    ['a put whose value has another ID', base, [{ ...put('free'), id: 'b2' }], 'An operation cannot change a part ID.'],
    ['a put without a value', base, [{ op: 'put', id: 'free', children: [] }], 'An operation cannot change a part ID.'],
    ['an unknown op', base, [{ op: 'move', id: 'free' }], 'Unknown scene operation.'],
    ['301 parts', base, Array.from({ length: 295 }, (_, i) => put(`p${i}`)), 'Too many parts (maximum 300).'],
    ['a roots list naming an ID twice', base, [{ op: 'roots', ids: ['free', 'free'] }], 'Invalid part hierarchy.'],
    ['a root without a part', base, [{ op: 'roots', ids: ['free', 'ghost'] }], 'Invalid part hierarchy.'],
    ['a child list naming a removed part', base, [{ op: 'remove', id: 'b3' }], 'Invalid part hierarchy.'],
    ['a group inside itself', base, [putGroup('B', ['B'])], 'Invalid part hierarchy.'],
    ['a part at depth 13', base, chain(13), 'Invalid part hierarchy.'],
    ['a child list that is not a list', base, [{ ...put('B'), children: 'b3' }], 'Invalid part hierarchy.'],
    ['a new part that nothing reaches', base, [put('loose')], 'Scene operation left an orphaned part.'],
    ['a root dropped from the roots list', base, [{ op: 'roots', ids: ['__proto__', 'B'] }], 'Scene operation left an orphaned part.'],
    ['one boolean operand removed', cut, [{ op: 'remove', id: 'o2' }], 'Invalid part hierarchy.'],
  ])('%s', (_, doc, ops, message) => {
    expect(() => applySceneOperations(doc, ops as SceneOperation[])).toThrow(new Error(message));
  });

  it('passes the normaliser’s refusals through as SceneErrors', () => {
    const boolean = cut.nodes[0]!;
    const { children: _, ...value } = boolean;
    const oneOperand = () =>
      applySceneOperations(cut, [{ op: 'remove', id: 'o2' }, { op: 'put', id: 'cut', value, children: ['o1'] }]);
    expect(oneOperand).toThrow(SceneError);
    expect(oneOperand).toThrow(new Error('Boolean operations require exactly two solids'));
    const emptyGroup = () => applySceneOperations(base, [{ op: 'remove', id: 'b3' }, putGroup('B', [])]);
    expect(emptyGroup).toThrow(new SceneError('Groups must contain parts'));
  });

  it('accepts 902 operations and ignores removes of unknown IDs', () => {
    const ops = Array.from({ length: 902 }, (_, i): SceneOperation => ({ op: 'remove', id: `none${i}` }));
    expect(JSON.stringify(applySceneOperations(base, ops))).toBe(JSON.stringify(base));
  });

  it('accepts a part at depth 12 and applies later operations over earlier ones', () => {
    expect(() => applySceneOperations(base, chain(12))).not.toThrow();
    const result = applySceneOperations(base, [put('free', [], { name: 'first' }), put('free', [], { name: 'second' })]);
    expect(findNode(result.nodes, 'free').name).toBe('second');
  });

  it('ignores a children key inside a put value', () => {
    const value = { ...put('free').value, children: [normalizeScene([box('smuggled')]).nodes[0]] } as PartValue;
    const result = applySceneOperations(base, [{ op: 'put', id: 'free', value, children: [] }]);
    expect(JSON.stringify(result)).toBe(JSON.stringify(base));
  });
});

describe('locks', () => {
  /**
   * roots: "__proto__" locked box "Locked box"; group "holder" (unlocked) holding the
   * unnamed locked "constructor" and its sibling "sib"; locked group "frame" holding
   * "under"; the free box "free".
   */
  const locked = deepFreeze(
    scene([
      box('__proto__', { name: 'Locked box', locked: true }),
      group('holder', [box('constructor', { locked: true }), box('sib')], { name: 'Holder' }),
      group('frame', [box('under', { name: 'Under' })], { name: 'Frame', locked: true }),
      box('free'),
    ]),
  );
  const lockedBox = 'Locked part cannot change: Locked box';
  const placement = 'An edit would change the placement or geometry of a locked part.';
  const aiFlags = 'AI cannot change locks or visibility.';
  const allowed = 'allowed';
  const node = (d: SceneDocument, id: string) => findNode(d.nodes, id);
  const extra = (id: string, more: Record<string, unknown> = {}) => normalizeScene([box(id, more)]).nodes[0]!;
  const take = (d: SceneDocument, parentId: string | null, id: string): SceneNode => {
    const list = parentId === null ? d.nodes : node(d, parentId).children!;
    return list.splice(list.findIndex((n) => n.id === id), 1)[0]!;
  };

  it.each<[string, ApplyMode, string, (d: SceneDocument) => void]>([
    // a locked part
    ['moving a locked part', 'manual', lockedBox, (d) => (node(d, '__proto__').position = [1, 0, 0])],
    ['resizing a locked part by AI', 'ai', lockedBox, (d) => (node(d, '__proto__').params = { width: 2 })],
    ['renaming a locked part', 'manual', lockedBox, (d) => (node(d, '__proto__').name = 'x')],
    ['removing a locked part', 'manual', lockedBox, (d) => take(d, null, '__proto__')],
    ['grouping a locked part', 'manual', lockedBox, (d) => d.nodes.unshift({ ...extra('wrap'), type: 'group', children: [take(d, null, '__proto__')] })],
    ['hiding a locked part by hand', 'manual', allowed, (d) => (node(d, '__proto__').hidden = true)],
    ['unlocking a locked part by hand', 'manual', allowed, (d) => (node(d, '__proto__').locked = false)],
    ['unlocking and moving at once', 'manual', lockedBox, (d) => Object.assign(node(d, '__proto__'), { locked: false, position: [1, 0, 0] })],
    ['hiding a locked part by AI', 'ai', aiFlags, (d) => (node(d, '__proto__').hidden = true)],
    ['unlocking a locked part by AI', 'ai', aiFlags, (d) => (node(d, '__proto__').locked = false)],
    // unlocked parts and structure around locked ones
    ['locking a free part by hand', 'manual', allowed, (d) => (node(d, 'free').locked = true)],
    ['locking a free part by AI', 'ai', aiFlags, (d) => (node(d, 'free').locked = true)],
    ['hiding a free part by AI', 'ai', aiFlags, (d) => (node(d, 'free').hidden = true)],
    ['moving a free part by AI', 'ai', allowed, (d) => (node(d, 'free').position = [0, 3, 0])],
    ['removing a free part by AI', 'ai', allowed, (d) => take(d, null, 'free')],
    ['adding a root beside a locked part', 'ai', allowed, (d) => d.nodes.push(extra('new'))],
    ['adding a part that arrives locked and hidden', 'ai', allowed, (d) => d.nodes.push(extra('new', { locked: true, hidden: true }))],
    ['reordering the roots', 'ai', allowed, (d) => d.nodes.reverse()],
    // the ancestors of a locked part
    ['moving the group of a locked part', 'manual', placement, (d) => (node(d, 'holder').position = [0, 1, 0])],
    ['renaming the group of a locked part', 'ai', placement, (d) => (node(d, 'holder').name = 'Other')],
    ['hiding the group of a locked part by hand', 'manual', allowed, (d) => (node(d, 'holder').hidden = true)],
    ['adding a sibling to a locked part', 'ai', allowed, (d) => node(d, 'holder').children!.push(extra('new'))],
    ['editing a sibling of a locked part', 'ai', allowed, (d) => (node(d, 'sib').rotation = [0, 90, 0])],
    ['removing a sibling of a locked part', 'ai', allowed, (d) => take(d, 'holder', 'sib')],
    ['reordering the children around a locked part', 'ai', allowed, (d) => node(d, 'holder').children!.reverse()],
    ['moving a free part into the group of a locked part', 'manual', allowed, (d) => node(d, 'holder').children!.push(take(d, null, 'free'))],
    ['moving a locked part out of its group', 'manual', 'Locked part cannot change: constructor', (d) => d.nodes.push(take(d, 'holder', 'constructor'))],
    ['ungrouping a locked part', 'manual', 'Locked part cannot change: constructor', (d) => void d.nodes.splice(1, 0, ...take(d, null, 'holder').children!)],
    ['removing the group of a locked part', 'manual', 'Locked part cannot change: constructor', (d) => take(d, null, 'holder')],
    ['wrapping the group of a locked part', 'manual', 'Locked part cannot change: constructor', (d) => d.nodes.push({ ...extra('wrap'), type: 'group', children: [take(d, null, 'holder')] })],
    // a part under a locked group
    ['moving a part under a locked group', 'manual', 'Locked part cannot change: Under', (d) => (node(d, 'under').position = [0, 0, 1])],
    ['adding a child to a locked group', 'manual', 'Locked part cannot change: Frame', (d) => node(d, 'frame').children!.push(extra('new'))],
    ['recolouring a locked group', 'manual', 'Locked part cannot change: Frame', (d) => (node(d, 'frame').material!.color = '#123456')],
    ['removing a locked group', 'manual', 'Locked part cannot change: Frame', (d) => take(d, null, 'frame')],
    ['unlocking a locked group by hand', 'manual', allowed, (d) => (node(d, 'frame').locked = false)],
    ['unlocking a locked group and moving its child', 'manual', 'Locked part cannot change: Under', (d) => {
      node(d, 'frame').locked = false;
      node(d, 'under').scale = [2, 2, 2];
    }],
    ['hiding a part under a locked group by AI', 'ai', aiFlags, (d) => (node(d, 'under').hidden = true)],
    // wholesale replacement
    ['replacing the whole model', 'ai', lockedBox, (d) => d.nodes.splice(0, d.nodes.length, extra('n1'), extra('n2'))],
  ])('%s (%s) → %s', (_, mode, message, change) => {
    const apply = () => roundTrip(locked, edited(locked, change), mode);
    if (message === allowed) expect(apply).not.toThrow();
    else expect(apply).toThrow(new Error(message));
  });

  it('reports a locked part without a name by its ID', () => {
    const unnamed = scene([box('p-1', { locked: true, name: '' })]);
    expect(() => roundTrip(unnamed, edited(unnamed, (d) => (d.nodes[0]!.position = [1, 1, 1])))).toThrow(
      new Error('Locked part cannot change: p-1'),
    );
  });

  it('protects a locked boolean operand and its boolean’s own value', () => {
    const cut = scene([{ id: 'cut', type: 'boolean', operation: 'subtract', children: [box('o1'), box('o2', { locked: true })] }]);
    const flip = edited(cut, (d) => (d.nodes[0]!.operation = 'union'));
    const swap = edited(cut, (d) => d.nodes[0]!.children!.reverse());
    expect(() => roundTrip(cut, flip)).toThrow(placement);
    expect(() => roundTrip(cut, swap)).not.toThrow();
  });

  it('guards a stored operation list against the document it is applied to later', () => {
    const ops = diffScenes(locked, edited(locked, (d) => (node(d, 'free').position = [5, 0, 0])));
    expect(() => applySceneOperations(locked, ops, 'ai')).not.toThrow();
    // The kept put still says "unlocked": by hand that is an unlock plus a move, which the old lock refuses.
    const nowLocked = edited(locked, (d) => (node(d, 'free').locked = true));
    expect(() => applySceneOperations(nowLocked, ops, 'manual')).toThrow(new Error('Locked part cannot change: free'));
    expect(() => applySceneOperations(nowLocked, ops, 'ai')).toThrow(new Error(aiFlags));
  });
});
