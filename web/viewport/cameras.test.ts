import { Box3, OrthographicCamera, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { sceneOf } from '../geometry/testScenes';
import { chooseView, fitCamera, frameNewModel, resizeCameras } from './cameras';
import { frameBox } from './framing';
import { clearModel, createStage, showModel, type ViewportStage } from './viewportStage';

/** A 2 m cube centred at (1, 1, 0), optionally with every part hidden. */
const cubeBox = new Box3(new Vector3(0, 0, -1), new Vector3(2, 2, 1));
const cubeModel = (hidden = false) =>
  buildScene(sceneOf([{ type: 'box', params: { width: 2, height: 2, depth: 2 }, position: [1, 1, 0], hidden }]));

function stageWith(model = cubeModel()): ViewportStage {
  const stage = createStage(null);
  showModel(stage, model);
  return stage;
}

const looking = (stage: ViewportStage) => stage.camera.getWorldDirection(new Vector3());
const screenUp = (stage: ViewportStage) => new Vector3(0, 1, 0).applyQuaternion(stage.camera.quaternion);
// The orbit controls keep the camera a hair (1e-6 rad) off the pole when it looks straight down.
const near = (a: Vector3, b: [number, number, number]) => a.distanceTo(new Vector3(...b)) < 1e-5;

describe('fitCamera', () => {
  it('frames the visible model around its centre and scales the grid to it', () => {
    const stage = stageWith();
    stage.aspect = 1.5;
    expect(fitCamera(stage)).toBe(true);
    const framing = frameBox(cubeBox, 'perspective', 1.5)!;
    expect(stage.camera).toBe(stage.perspective);
    expect(stage.controls.target.toArray()).toEqual([1, 1, 0]);
    expect(stage.camera.position.distanceTo(framing.position)).toBeLessThan(1e-9);
    expect([stage.camera.near, stage.camera.far]).toEqual([framing.near, framing.far]);
    expect(stage.perspective.aspect).toBe(1.5);
    expect(stage.grid.scale.toArray()).toEqual([0.1, 0.1, 0.1]);
  });

  it.each([
    ['no model', () => createStage(null)],
    ['every part hidden', () => stageWith(cubeModel(true))],
  ])('leaves the camera where it is with %s', (_, make) => {
    const stage = make();
    stage.dirty = false;
    expect(fitCamera(stage)).toBe(false);
    expect(near(stage.camera.position, [4, 3, 5])).toBe(true);
    expect(stage.dirty).toBe(true);
  });
});

describe('standard views', () => {
  it.each<['front' | 'top' | 'side', [number, number, number], [number, number, number]]>([
    ['front', [0, 0, -1], [0, 1, 0]],
    ['top', [0, -1, 0], [0, 0, -1]],
    ['side', [-1, 0, 0], [0, 1, 0]],
  ])('%s looks along %j with %j up the screen, flat and without orbiting', (view, direction, up) => {
    const stage = stageWith();
    chooseView(stage, view);
    expect(stage.camera).toBe(stage.orthographic);
    expect(stage.controls.object).toBe(stage.orthographic);
    expect(stage.transform.camera).toBe(stage.orthographic);
    expect(stage.controls.enableRotate).toBe(false);
    expect(near(looking(stage), direction)).toBe(true);
    expect(near(screenUp(stage), up)).toBe(true);
  });

  it('returns to the orbiting perspective camera', () => {
    const stage = stageWith();
    chooseView(stage, 'top');
    chooseView(stage, 'perspective');
    expect(stage.camera).toBe(stage.perspective);
    expect(stage.controls.enableRotate).toBe(true);
    expect(stage.camera.up.toArray()).toEqual([0, 1, 0]);
  });

  it.each([
    ['during a rebuild', () => createStage(null)],
    ['with every part hidden', () => stageWith(cubeModel(true))],
  ])('a view chosen %s takes effect at once and is framed when the next model arrives', (_, make) => {
    const stage = make();
    chooseView(stage, 'top');
    // The camera, the controls and the view already follow the choice.
    expect(stage.view).toBe('top');
    expect(stage.camera).toBe(stage.orthographic);
    expect(stage.controls.object).toBe(stage.orthographic);
    expect(near(looking(stage), [0, -1, 0])).toBe(true);

    clearModel(stage);
    showModel(stage, cubeModel());
    // Even a rebuild that keeps the view (parts selected) frames the waiting view.
    frameNewModel(stage, true);
    expect(stage.controls.target.toArray()).toEqual([1, 1, 0]);
    expect(near(looking(stage), [0, -1, 0])).toBe(true);
    expect(stage.framePending).toBe(false);
  });

  it('a kept view stays where it is once nothing waits', () => {
    const stage = stageWith();
    fitCamera(stage);
    stage.camera.position.set(9, 9, 9);
    frameNewModel(stage, true);
    expect(stage.camera.position.toArray()).toEqual([9, 9, 9]);
    frameNewModel(stage, false);
    expect(stage.camera.position.toArray()).not.toEqual([9, 9, 9]);
  });
});

describe('resizing', () => {
  it('keeps the perspective camera where the user left it', () => {
    const stage = stageWith();
    fitCamera(stage);
    stage.camera.position.set(7, 1, 2);
    resizeCameras(stage, 400, 200);
    expect(stage.camera.position.toArray()).toEqual([7, 1, 2]);
    expect(stage.perspective.aspect).toBe(2);
  });

  it('frames a flat view again and resets its zoom', () => {
    const stage = stageWith();
    chooseView(stage, 'front');
    stage.orthographic.zoom = 3;
    resizeCameras(stage, 100, 200);
    const camera = stage.camera as OrthographicCamera;
    expect(camera.zoom).toBe(1);
    // Tall view: the half height doubles so that the width still fits.
    expect(camera.top).toBeCloseTo(2 * 0.65 * Math.sqrt(12), 9);
    expect(camera.right / camera.top).toBeCloseTo(0.5, 12);
  });

  it('keeps a flat view in proportion with nothing to frame', () => {
    const stage = createStage(null);
    chooseView(stage, 'side');
    const height = stage.orthographic.top;
    resizeCameras(stage, 300, 100);
    expect(stage.orthographic.top).toBe(height);
    expect(stage.orthographic.right).toBeCloseTo(3 * height, 12);
  });
});
