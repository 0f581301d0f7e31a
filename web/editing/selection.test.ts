import { describe, expect, it } from 'vitest';
import type { PartId, PartPath } from '../scene/types';
import { isAdditiveClick, pruneSelection, scrollsStageAfterChange, selectAll, selectPart, viewSelection } from './selection';
import { box, group, scene, union } from './testScenes';

const doc = scene([
  group('G', [box('__proto__'), group('constructor', [box('deep')])]),
  box('B'),
  union('U', [box('op1'), box('op2')]),
  group('vault', [box('kept')], { locked: true }),
]);

describe('selectPart', () => {
  /** Runs clicks in order from an empty selection. */
  const clicks = (...steps: Array<[PartPath | null, boolean]>): PartId[] =>
    steps.reduce<PartId[]>((ids, [path, additive]) => selectPart(doc, ids, path, additive), []);

  it.each<[string, Array<[PartPath | null, boolean]>, PartId[]]>([
    ['a plain click selects one part', [['1', false], ['0.0', false]], ['__proto__']],
    ['additive clicks add in click order', [['1', false], ['0', true]], ['B', 'G']],
    ['an additive click on a selected part removes it', [['1', false], ['0', true], ['1', true]], ['G']],
    ['adding a child drops its selected group', [['0', false], ['1', true], ['0.1.0', true]], ['B', 'deep']],
    ['adding a group drops its selected children', [['0.0', false], ['0.1.0', true], ['0', true]], ['G']],
    ['a plain click on nothing clears', [['1', false], [null, false]], []],
    ['an additive click on nothing changes nothing', [['1', false], [null, true]], ['B']],
    ['a click on a path this document lacks changes nothing', [['1', false], ['7.2', false], ['x', true]], ['B']],
  ])('%s', (_, steps, expected) => {
    expect(clicks(...steps)).toEqual(expected);
  });

  it('ignores clicks without a document', () => {
    expect(selectPart(null, ['B'], '0', false)).toEqual([]);
    expect(selectPart(null, ['B'], '0', true)).toEqual(['B']);
  });
});

describe('viewSelection', () => {
  it('derives topmost paths in document order, the single part and the lock state', () => {
    expect(viewSelection(doc, ['B', '__proto__', 'G', 'op1', 'gone'])).toMatchObject({
      selectedPaths: ['0', '1'],
      selectedPath: null,
      selectedNode: null,
      selectionLocked: false,
    });
    const single = viewSelection(doc, ['kept']);
    expect(single).toMatchObject({ selectedPaths: ['3.0'], selectedPath: '3.0', selectionLocked: true });
    expect(single.selectedNode?.id).toBe('kept');
    expect(single.parts.map((part) => part.node.id)).toEqual(['G', '__proto__', 'constructor', 'deep', 'B', 'U', 'vault', 'kept']);
  });

  it('is empty without a document', () => {
    expect(viewSelection(null, ['B'])).toEqual({ parts: [], selectedPaths: [], selectedPath: null, selectedNode: null, selectionLocked: false });
  });
});

describe('pruneSelection', () => {
  it.each<[string, PartId[], PartId[] | null, PartId[]]>([
    ['keeps listed parts in their order', ['deep', 'gone', 'B'], null, ['deep', 'B']],
    ['drops boolean operands', ['op1', 'U'], null, ['U']],
    ['a pending selection wins, even an empty one', ['B'], [], []],
    ['a pending selection is pruned too, each ID once', ['B'], ['constructor', 'nope', 'constructor'], ['constructor']],
  ])('%s', (_, selected, pending, expected) => {
    expect(pruneSelection(doc, selected, pending)).toEqual(expected);
  });

  it('empties the selection when there is no document', () => {
    expect(pruneSelection(null, ['B'], ['G'])).toEqual([]);
  });
});

it('"Select all" takes the root parts only', () => {
  expect(selectAll(doc)).toEqual(['G', 'B', 'U', 'vault']);
});

it.each([
  [false, { shiftKey: false, ctrlKey: false, metaKey: false }, false],
  [true, { shiftKey: false, ctrlKey: false, metaKey: false }, true],
  [false, { shiftKey: true, ctrlKey: false, metaKey: false }, true],
  [false, { shiftKey: false, ctrlKey: true, metaKey: false }, true],
  [false, { shiftKey: false, ctrlKey: false, metaKey: true }, true],
])('a click with Multi-select %s and %j is additive: %s', (multiSelect, modifiers, expected) => {
  expect(isAdditiveClick(multiSelect, modifiers)).toBe(expected);
});

it.each([
  [true, false, true, true],
  [true, true, true, false],
  [false, false, true, false],
  [true, false, false, false],
])('scrolls the stage (document %s, pending %s, narrow %s): %s', (hasDocument, pending, narrow, expected) => {
  expect(scrollsStageAfterChange(hasDocument, pending, narrow)).toBe(expected);
});
