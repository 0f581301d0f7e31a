import { describe, expect, it } from 'vitest';
import { skewMessage } from '../scene/transform';
import { attachGizmoDrag, type DragReports } from './gizmoDrag';
import { applySelection } from './selectionDisplay';
import { selectionStage } from './testStages';
import type { ViewportStage } from './viewportStage';

function dragSetUp(key: string) {
  const stage = selectionStage();
  applySelection(stage, { key, mode: 'translate', snap: 0, gizmoAllowed: true });
  const calls: unknown[][] = [];
  const reports: DragReports = {
    dragging: (active) => calls.push(['dragging', active]),
    transformed: (path, change) => calls.push(['transformed', path, change]),
    transformedBatch: (changes) => calls.push(['batch', changes]),
    alert: (message) => calls.push(['alert', message]),
  };
  const drag = attachGizmoDrag(stage, reports);
  return { stage, drag, calls };
}

/** What the gizmo does when a press lands on one of its handles. */
function press(stage: ViewportStage) {
  stage.transform.dragging = true;
  stage.transform.axis = 'X';
  stage.transform.dispatchEvent({ type: 'mouseDown', mode: 'translate' });
}

function move(stage: ViewportStage, change: () => void) {
  change();
  stage.transform.dispatchEvent({ type: 'objectChange' });
}

function release(stage: ViewportStage) {
  stage.transform.dispatchEvent({ type: 'mouseUp', mode: 'translate' });
  stage.transform.dragging = false;
  stage.transform.axis = null;
}

const rounded = (values: number[]) => values.map((value) => Math.round(value * 1e9) / 1e9 + 0);
const round = (change: Record<string, number[]>) =>
  Object.fromEntries(Object.entries(change).map(([key, values]) => [key, rounded(values)]));

describe('one-part drag', () => {
  it('moves the part on screen, puts it back on release and reports its whole new transform once', () => {
    const { stage, drag, calls } = dragSetUp('1');
    const part = stage.model!.children[1]!;
    press(stage);
    expect(stage.controls.enabled).toBe(false);
    expect(drag.pointer.suppressPick).toBe(true);
    move(stage, () => {
      part.position.x = 4.5;
      part.rotation.z = Math.PI / 2;
    });
    expect(part.position.x).toBe(4.5);
    release(stage);
    expect(part.position.toArray()).toEqual([3, 0, 0]);
    expect(part.rotation.z).toBe(0);
    expect(stage.controls.enabled).toBe(true);
    expect(calls).toEqual([
      ['dragging', true],
      ['dragging', false],
      ['alert', ''],
      ['transformed', '1', { position: [4.5, 0, 0], rotation: [0, 0, 90], scale: [1, 1, 1] }],
    ]);
  });

  it('reports nothing for a drag that never moved the gizmo', () => {
    const { stage, calls } = dragSetUp('1');
    press(stage);
    release(stage);
    expect(calls).toEqual([
      ['dragging', true],
      ['dragging', false],
    ]);
  });

  it('abandons the drag on cancel: everything back, the gizmo let go, nothing reported', () => {
    const { stage, drag, calls } = dragSetUp('1');
    const part = stage.model!.children[1]!;
    press(stage);
    move(stage, () => (part.position.y = 2));
    drag.cancel();
    expect(part.position.toArray()).toEqual([3, 0, 0]);
    expect([stage.transform.dragging, stage.transform.axis, stage.controls.enabled]).toEqual([false, null, true]);
    // The release that follows is no longer the gizmo's (it sends no mouseUp), and it picks nothing.
    expect(drag.pointer.suppressPick).toBe(true);
    drag.cancel();
    expect(calls).toEqual([
      ['dragging', true],
      ['dragging', false],
    ]);
  });
});

describe('several-part drag', () => {
  it('moves every part with the pivot and reports each change in its parent’s frame', () => {
    const { stage, calls } = dragSetUp('1,3.0');
    const [box, sphere] = stage.targets;
    press(stage);
    move(stage, () => (stage.pivot.position.x += 1));
    // Live on screen: the box moved by 1 m in the world, the outline with it.
    expect(box!.position.x).toBeCloseTo(4, 12);
    expect(stage.multiHighlight.box.max.x).toBeCloseTo(4.5, 12);
    release(stage);
    expect(box!.position.x).toBe(3);
    expect(sphere!.position.x).toBe(0);
    const [, changes] = calls.find(([kind]) => kind === 'batch') as [string, { path: string; change: Record<string, number[]> }[]];
    expect(changes.map(({ path, change }) => [path, round(change)])).toEqual([
      ['1', { position: [4, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] }],
      // Inside a group stretched twice along X, 1 m in the world is 0.5 in the parent's frame.
      ['3.0', { position: [0.5, 0, 0], rotation: [0, 0, 30], scale: [1, 1, 1] }],
    ]);
  });

  it('holds a change that would skew a part until release, then shows it and reports nothing', () => {
    const { stage, calls } = dragSetUp('1,3.0');
    const [box] = stage.targets;
    press(stage);
    move(stage, () => (stage.pivot.rotation.z = 0.3));
    // The parts keep their last good placement.
    expect(box!.position.toArray()).toEqual([3, 0, 0]);
    release(stage);
    expect(calls).toEqual([
      ['dragging', true],
      ['dragging', false],
      ['alert', skewMessage],
    ]);
  });
});
