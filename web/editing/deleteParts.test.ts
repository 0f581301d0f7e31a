import { describe, expect, it } from 'vitest';
import { lockedMessage } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import { deleteParts } from './deleteParts';
import { box, group, outline, scene, union } from './testScenes';

describe('deleteParts', () => {
  const doc = scene([
    group('outer', [group('__proto__', [box('only')])]),
    union('u', [box('a'), box('b')]),
    group('constructor', [box('c1'), box('c2')]),
    group('safe', [box('kept', { locked: true }), box('free')]),
  ]);

  const outer = ['outer', [['__proto__', ['only']]]];
  const u = ['u', ['a', 'b']];
  const ctor = ['constructor', ['c1', 'c2']];
  const safe = ['safe', ['kept', 'free']];

  it.each([
    ['the only child of an only child removes all three', ['0.0.0'], [u, ctor, safe]],
    ['a boolean goes with its operands', ['1'], [outer, ctor, safe]],
    ['a child and its group count once', ['2.1', '2'], [outer, u, safe]],
    ['a sibling of a locked part', ['3.1'], [outer, u, ctor, ['safe', ['kept']]]],
    ['the last child of a group takes the group along', ['2.0', '2.1'], [outer, u, safe]],
  ])('%s', (_, paths, expected) => {
    const result = deleteParts(doc, paths);
    expect(result.ids).toEqual([]);
    expect(outline(result.doc.nodes)).toEqual(expected);
  });

  it.each([['3'], ['3.0']])('refuses %s (locked or holding a locked part)', (path) => {
    expect(() => deleteParts(doc, [path])).toThrow(lockedMessage);
  });

  it('deleting everything leaves an empty document of the same version', () => {
    const v3 = normalizeScene({ version: 3, nodes: [{ id: 'm', type: 'mesh', assetId: 'f'.repeat(64) }, box('x')] });
    expect(deleteParts(v3, ['0', '1']).doc).toEqual({ version: 3, units: 'm', nodes: [] });
    expect(deleteParts(doc, ['0', '1', '2']).doc.version).toBe(2);
  });
});
