import { describe, expect, it } from 'vitest';
import { lockedMessage } from '../scene/addressing';
import { skewMessage } from '../scene/transform';
import type { SceneNode, Vec3 } from '../scene/types';
import { groupCountMessage, groupParts, notGroupMessage, ungroupLimitsMessage, ungroupParts } from './grouping';
import { box, group, nodeById, outline, scene } from './testScenes';

const closeTo = (actual: readonly number[], expected: Vec3) =>
  actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i] as number, 9));

describe('groupParts', () => {
  const doc = scene([
    group(
      'R',
      [
        box('r0'),
        group('__proto__', [box('part'), box('other')], { position: [0, 1, 0], scale: [2, 2, 2], hidden: true }),
      ],
      { name: 'Rack', position: [5, 0, 0], rotation: [0, 90, 0] },
    ),
    box('constructor'),
    group('G2', [box('lone')]),
    group('vault', [box('kept')], { locked: true }),
  ]);

  it('wraps a deeper part in stand-ins for each level it leaves and appends the new group as the last root', () => {
    const result = groupParts(doc, ['0.1.0', '1']);
    const created = result.doc.nodes.at(-1) as SceneNode;
    expect(result.ids).toEqual([created.id]);
    expect(created).toMatchObject({ name: 'Group', type: 'group', position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] });

    const [rackWrap, movedBox] = created.children as SceneNode[];
    expect(rackWrap).toMatchObject({ name: 'Rack', position: [5, 0, 0], rotation: [0, 90, 0], scale: [1, 1, 1], hidden: false });
    const innerWrap = rackWrap?.children?.[0];
    expect(innerWrap).toMatchObject({ name: 'Placement', position: [0, 1, 0], scale: [2, 2, 2], hidden: true });
    expect(innerWrap?.children?.map((node) => node.id)).toEqual(['part']);
    expect(movedBox?.id).toBe('constructor');
    // The originals leave; the group that still has a child stays.
    expect(outline(result.doc.nodes.slice(0, -1))).toEqual([['R', ['r0', ['__proto__', ['other']]]], ['G2', ['lone']], ['vault', ['kept']]]);
  });

  it('removes groups that the move leaves empty, upwards', () => {
    const result = groupParts(doc, ['2.0', '1']);
    expect(result.doc.nodes.map((node) => node.id).slice(0, 2)).toEqual(['R', 'vault']);
    const created = result.doc.nodes.at(-1) as SceneNode;
    expect(outline(created.children ?? [])[0]).toEqual(expect.arrayContaining([expect.any(String), ['lone']]));
  });

  it('puts the group last inside the common parent when all parts share it', () => {
    const result = groupParts(doc, ['0.1.1', '0.1.0']);
    const parent = nodeById(result.doc, '__proto__');
    expect(parent.children?.map((node) => node.id)).toEqual([expect.any(String)]);
    expect(parent.children?.[0]).toMatchObject({ name: 'Group' });
    // Same parent, so no stand-ins: the parts go in as they are, in the listed order.
    expect(parent.children?.[0]?.children?.map((node) => node.id)).toEqual(['other', 'part']);
    expect(result.ids).toEqual([parent.children?.[0]?.id]);
  });

  it.each([
    [['1'], groupCountMessage],
    [['0', '0.1'], groupCountMessage],
    [['1', '3'], lockedMessage],
  ])('refuses %j', (paths, message) => {
    expect(() => groupParts(doc, paths)).toThrow(message);
  });
});

describe('ungroupParts', () => {
  it('passes the group transform and hidden state to the children, in place, and selects them', () => {
    const doc = scene([
      box('first'),
      group('__proto__', [box('a', { position: [1, 0, 0] }), box('b', { rotation: [0, 0, 30] })], {
        position: [1, 0, 0],
        scale: [2, 2, 2],
        hidden: true,
        locked: false,
        name: 'Gone',
      }),
      group('constructor', [box('c')]),
    ]);
    const result = ungroupParts(doc, ['1', '2']);
    expect(outline(result.doc.nodes)).toEqual(['first', 'a', 'b', 'c']);
    expect(result.ids).toEqual(['a', 'b', 'c']);
    const a = nodeById(result.doc, 'a');
    closeTo(a.position, [3, 0, 0]);
    closeTo(a.scale, [2, 2, 2]);
    expect(a.hidden).toBe(true);
    closeTo(nodeById(result.doc, 'b').rotation, [0, 0, 30]);
  });

  it.each([
    ['a shear', group('g', [box('a', { rotation: [0, 0, 45] })], { scale: [2, 1, 1] }), skewMessage],
    ['a scale beyond 10', group('g', [box('a', { scale: [2, 2, 2] })], { scale: [10, 10, 10] }), ungroupLimitsMessage],
    ['a position beyond 1000 m', group('g', [box('a', { position: [600, 0, 0] })], { position: [600, 0, 0] }), ungroupLimitsMessage],
  ])('refuses %s', (_, node, message) => {
    expect(() => ungroupParts(scene([node]), ['0'])).toThrow(message);
  });

  it('accepts a combined scale that lands on the limit within rounding', () => {
    // The decomposition gives 10.000000000000002 on Z here.
    const doc = scene([group('g', [box('a', { scale: [5, 5, 5] })], { scale: [2, 2, 2], rotation: [10, 56, 0] })]);
    closeTo(nodeById(ungroupParts(doc, ['0']).doc, 'a').scale, [10, 10, 10]);
  });

  it.each([
    [['0.0'], notGroupMessage],
    [['1'], lockedMessage],
    [['2'], lockedMessage],
  ])('refuses %j', (paths, message) => {
    const doc = scene([
      group('g', [box('a')]),
      group('vault', [box('kept')], { locked: true }),
      group('holder', [box('pinned', { locked: true })]),
    ]);
    expect(() => ungroupParts(doc, paths)).toThrow(message);
  });
});
