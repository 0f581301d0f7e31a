/**
 * The view's cameras: which one draws in each standard view, framing the model, and keeping
 * the picture's shape when the view is resized.
 */
import { visibleWorldBox } from '../geometry/exportGeometry';
import { frameBox, halfHeightAt, isPerspective, orthographicSides, viewDirection, viewUp, type ViewName } from './framing';
import type { ViewportStage } from './viewportStage';

/** Makes the view's camera the active one, for drawing, orbiting and the gizmo alike. */
function activateCamera(stage: ViewportStage, view: ViewName): void {
  stage.view = view;
  stage.camera = isPerspective(view) ? stage.perspective : stage.orthographic;
  stage.camera.up.copy(viewUp(view));
  stage.controls.object = stage.camera;
  stage.transform.camera = stage.camera;
  stage.controls.enableRotate = isPerspective(view);
}

function setOrthographicHalfHeight(stage: ViewportStage, halfHeight: number): void {
  Object.assign(stage.orthographic, orthographicSides(halfHeight, stage.aspect));
  stage.orthographic.zoom = 1;
}

/**
 * Frames the shown model's visible parts in the current view. Returns false, leaving the
 * camera where it is, when there is no model or nothing of it is visible.
 */
export function fitCamera(stage: ViewportStage): boolean {
  stage.dirty = true;
  if (!stage.model) return false;
  const framing = frameBox(visibleWorldBox(stage.model), stage.view, stage.aspect);
  if (!framing) return false;

  activateCamera(stage, stage.view);
  stage.controls.target.copy(framing.target);
  setOrthographicHalfHeight(stage, framing.halfHeight);
  stage.perspective.aspect = stage.aspect;
  stage.perspective.updateProjectionMatrix();

  const camera = stage.camera;
  camera.position.copy(framing.position);
  camera.near = framing.near;
  camera.far = framing.far;
  camera.updateProjectionMatrix();
  stage.grid.scale.setScalar(framing.gridScale);
  stage.controls.update();
  stage.framePending = false;
  return true;
}

/**
 * Turns the newly active camera to the view around the current orbit target, from as far as
 * the previous camera was, for a view chosen while there is nothing to frame.
 */
function aimWithoutModel(stage: ViewportStage, previous: ViewportStage['camera']): void {
  const target = stage.controls.target;
  const distance = previous.position.distanceTo(target) || 10;
  stage.camera.position.copy(viewDirection(stage.view).multiplyScalar(distance).add(target));
  if (!isPerspective(stage.view)) setOrthographicHalfHeight(stage, halfHeightAt(distance));
  stage.camera.updateProjectionMatrix();
  stage.controls.update();
}

/**
 * Switches to a standard view. The camera follows at once, even while no model is shown
 * (during a rebuild, or with every part hidden); the framing then waits for the next model.
 */
export function chooseView(stage: ViewportStage, view: ViewName): void {
  if (view === stage.view) {
    fitCamera(stage);
    return;
  }
  const previous = stage.camera;
  activateCamera(stage, view);
  if (fitCamera(stage)) return;
  aimWithoutModel(stage, previous);
  stage.framePending = true;
}

/**
 * A new size of the view: the perspective camera keeps where the user left it; a flat view is
 * framed again (or, with nothing to frame, keeps its height and takes the new width).
 */
export function resizeCameras(stage: ViewportStage, width: number, height: number): void {
  stage.dirty = true;
  stage.aspect = width / height;
  stage.perspective.aspect = stage.aspect;
  stage.perspective.updateProjectionMatrix();
  if (isPerspective(stage.view) || fitCamera(stage)) return;
  const halfHeight = stage.orthographic.top;
  Object.assign(stage.orthographic, orthographicSides(halfHeight, stage.aspect));
  stage.orthographic.updateProjectionMatrix();
}

/**
 * A newly built model is framed unless the view is kept (a model was shown and parts are
 * selected, as after an edit of the selection), and always when a chosen view still waits for
 * its framing.
 */
export function frameNewModel(stage: ViewportStage, keepView: boolean): void {
  if (!keepView || stage.framePending) fitCamera(stage);
}
