import { describe, expect, it } from 'vitest';
import {
  defaultPartColor,
  materialDraftValid,
  selectionToolState,
  shownPartColor,
  withMaterialNumber,
  type SelectionToolState,
} from './toolStates';
import { box, group, nodeById, scene } from './testScenes';

// 0 G (group) > 0.0 a, 0.1 b (hidden) · 1 H (hidden group) > 1.0 c · 2 L (group) > 2.0 d (locked) · 3 e
const doc = scene([
  group('G', [box('a'), box('b', { hidden: true })]),
  group('H', [box('c')], { hidden: true }),
  group('L', [box('d', { locked: true })]),
  box('e'),
]);

const state = (paths: string[], disabled = false, built = true) => selectionToolState(doc, paths, disabled, built);
const enabled = (s: SelectionToolState) =>
  (['canFlag', 'canDuplicate', 'canGroup', 'canUngroup', 'canDelete', 'canWorldTool', 'canAlign'] as const).filter((key) => s[key]);

describe('selection tools', () => {
  it.each([
    ['two plain parts', ['0.0', '3'], ['canFlag', 'canDuplicate', 'canGroup', 'canDelete', 'canWorldTool', 'canAlign']],
    ['one part', ['3'], ['canFlag', 'canDuplicate', 'canDelete', 'canWorldTool']],
    ['groups only', ['0', '1'], ['canFlag', 'canDuplicate', 'canGroup', 'canUngroup', 'canDelete', 'canWorldTool', 'canAlign']],
    ['a group holding a locked part', ['2', '3'], ['canFlag']],
    ['a locked part alone', ['2.0'], ['canFlag']],
    ['nothing', [], []],
  ])('%s', (_name, paths, tools) => {
    expect(enabled(state(paths))).toEqual(tools);
  });

  it('a locked selection still offers unlock and hide, and is reported', () => {
    expect(state(['2', '3'])).toMatchObject({ count: 2, locked: true, allHidden: false, canFlag: true });
    expect(state(['0.0', '3']).locked).toBe(false);
  });

  it('offers Show only when every part is hidden by itself or a parent', () => {
    expect(state(['0.1', '1.0']).allHidden).toBe(true);
    expect(state(['0.1', '0.0']).allHidden).toBe(false);
    expect(state([]).allHidden).toBe(false);
  });

  it('disables everything while disabled, and mirror and align without a build', () => {
    expect(enabled(state(['0.0', '3'], true))).toEqual([]);
    expect(enabled(state(['0.0', '3'], false, false))).toEqual(['canFlag', 'canDuplicate', 'canGroup', 'canDelete']);
  });
});

describe('material draft', () => {
  it('an emptied number removes its key; a typed one sets it', () => {
    const draft = withMaterialNumber({ color: '#ffffff', roughness: 0.3 }, 'roughness', '  ');
    expect(draft).toEqual({ color: '#ffffff' });
    expect(withMaterialNumber(draft, 'opacity', '0.25')).toEqual({ color: '#ffffff', opacity: 0.25 });
  });

  it.each([
    [{}, true],
    [{ metalness: 0, roughness: 1, opacity: 0.5 }, true],
    [{ opacity: 1.05 }, false],
    [{ metalness: -0.1 }, false],
    [{ roughness: Number.NaN }, false],
  ])('%j can be applied: %s', (draft, valid) => {
    expect(materialDraftValid(draft)).toBe(valid);
  });
});

it('the part colour picker shows six-digit colours and the default otherwise', () => {
  const colours = scene([box('a', { material: { color: '#12ab34' } }), box('b', { material: { color: '#abc' } }), group('g', [box('c')])]);
  expect(shownPartColor(nodeById(colours, 'a'))).toBe('#12ab34');
  expect(shownPartColor(nodeById(colours, 'b'))).toBe(defaultPartColor);
  expect(shownPartColor(nodeById(colours, 'g'))).toBe(defaultPartColor);
});
