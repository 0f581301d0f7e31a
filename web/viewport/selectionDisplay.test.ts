import { MathUtils, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { applySelection, selectionKey, snapSteps, type SelectionSettings } from './selectionDisplay';
import { selectionStage } from './testStages';
import { createStage } from './viewportStage';

const settings = (key: string, extra: Partial<SelectionSettings> = {}): SelectionSettings => ({
  key,
  mode: 'translate',
  snap: 0,
  gizmoAllowed: true,
  ...extra,
});

it.each([
  [undefined, undefined, ''],
  [undefined, '2.1', '2.1'],
  [['0', '1.2'], '3', '0,1.2'],
  [[], '3', ''],
])('selection %j with selected %j has the key %j', (selection, selected, key) => {
  expect(selectionKey(selection, selected)).toBe(key);
});

it.each([
  [0, { translation: null, rotation: null, scale: null }],
  [0.005, { translation: 0.005, rotation: MathUtils.degToRad(15), scale: 0.1 }],
])('a move step of %f snaps %j', (snap, steps) => {
  expect(snapSteps(snap)).toEqual(steps);
});

describe('applySelection', () => {
  it('outlines one part in its own box and puts the gizmo on it in its local axes', () => {
    const stage = selectionStage();
    applySelection(stage, settings('1', { mode: 'rotate', snap: 0.005 }));
    const part = stage.model!.children[1]!;
    expect(stage.targets).toEqual([part]);
    expect([stage.highlight.visible, stage.multiHighlight.visible]).toEqual([true, false]);
    expect(stage.transform.object).toBe(part);
    expect([stage.transform.space, stage.transform.mode]).toEqual(['local', 'rotate']);
    expect([stage.transform.translationSnap, stage.transform.scaleSnap]).toEqual([0.005, 0.1]);
  });

  it('outlines several parts in one box and works them from its centre in world axes', () => {
    const stage = selectionStage();
    applySelection(stage, settings('0,1'));
    expect([stage.highlight.visible, stage.multiHighlight.visible]).toEqual([false, true]);
    expect(stage.multiHighlight.box.min.toArray()).toEqual([-1.5, -0.5, -0.5]);
    expect(stage.multiHighlight.box.max.toArray()).toEqual([3.5, 0.5, 0.5]);
    expect(stage.transform.object).toBe(stage.pivot);
    expect(stage.pivot.position.toArray()).toEqual([1, 0, 0]);
    expect(stage.transform.space).toBe('world');
  });

  it.each([
    ['a hidden part among the selection', settings('0,2'), 1],
    ['a path the model does not hold', settings('0,9'), 1],
    ['a view without gizmo drags', settings('0', { gizmoAllowed: false }), 1],
  ])('outlines the visible parts but shows no gizmo for %s', (_, chosen, outlined) => {
    const stage = selectionStage();
    applySelection(stage, chosen);
    expect(stage.targets).toHaveLength(outlined);
    expect(stage.highlight.visible).toBe(true);
    expect(stage.transform.object).toBeUndefined();
  });

  it('clears outlines and gizmo for an empty selection, and without a model', () => {
    const stage = selectionStage();
    applySelection(stage, settings('0,1'));
    applySelection(stage, settings(''));
    expect([stage.highlight.visible, stage.multiHighlight.visible, stage.transform.object]).toEqual([false, false, undefined]);
    const empty = createStage(null);
    applySelection(empty, settings('0'));
    expect(empty.targets).toEqual([]);
    expect(empty.transform.object).toBeUndefined();
  });

  it('fits the single outline to the part', () => {
    const stage = selectionStage();
    applySelection(stage, settings('0'));
    stage.highlight.geometry.computeBoundingBox();
    const box = stage.highlight.geometry.boundingBox!;
    expect(box.getCenter(new Vector3()).toArray()).toEqual([-1, 0, 0]);
  });
});
