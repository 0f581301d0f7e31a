/**
 * The scene of one 3D view without its renderer: cameras, controls, lights, grid, selection
 * outlines and the model slot. Everything here works without a canvas, so the view's rules can
 * be exercised in Node; `createViewportState` adds the renderer around it.
 */
import {
  Box3,
  Box3Helper,
  BoxHelper,
  Color,
  DirectionalLight,
  GridHelper,
  HemisphereLight,
  Object3D,
  OrthographicCamera,
  PerspectiveCamera,
  Scene,
  type LineBasicMaterial,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';
import type { BuiltModel } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { fieldOfView, type ViewName } from './framing';

export const backgroundColor = 0x151b22;
export const highlightColor = 0xff9c56;

export interface ViewportStage {
  scene: Scene;
  /** The camera that draws: `perspective` in the perspective view, `orthographic` in the others. */
  camera: PerspectiveCamera | OrthographicCamera;
  perspective: PerspectiveCamera;
  orthographic: OrthographicCamera;
  /** Width / height of the view. */
  aspect: number;
  view: ViewName;
  transform: TransformControls;
  grid: GridHelper;
  controls: OrbitControls;
  model: BuiltModel | null;
  /** Outlines one selected part. */
  highlight: BoxHelper;
  /** Outlines the common box of several selected parts. */
  multiHighlight: Box3Helper;
  /** Carries the gizmo when several parts are selected. */
  pivot: Object3D;
  /** The built objects of the selected parts. */
  targets: Object3D[];
  /** A frame must be drawn. */
  dirty: boolean;
  /** A view was chosen that could not be framed yet; the next model that can be framed is. */
  framePending: boolean;
}

/**
 * Cameras, controls (on `element`, or unconnected without one), lights, grid, hidden outlines
 * and the pivot. The orbit controls are made before the gizmo, so that the gizmo, listening
 * last, can stop an orbit that its own press started.
 */
export function createStage(element: HTMLElement | null): ViewportStage {
  const scene = new Scene();
  scene.background = new Color(backgroundColor);

  const perspective = new PerspectiveCamera(fieldOfView, 1, 0.01, 1000);
  perspective.position.set(4, 3, 5);
  perspective.lookAt(0, 0, 0);
  const orthographic = new OrthographicCamera(-1, 1, 1, -1, 0.001, 1000);

  const controls = new OrbitControls(perspective, element);
  controls.enableDamping = true;
  const transform = new TransformControls(perspective, element);
  transform.setSize(1.2);
  transform.setSpace('local');
  scene.add(transform.getHelper());

  const light = new DirectionalLight(0xffffff, 2);
  light.position.set(5, 10, 6);
  scene.add(light, new HemisphereLight(0xdfe8ff, 0x30281f, 1));

  const grid = new GridHelper(20, 40, 0x344451, 0x222d37);
  const highlight = new BoxHelper(new Object3D(), highlightColor);
  highlight.visible = false;
  const multiHighlight = new Box3Helper(new Box3(), highlightColor);
  multiHighlight.visible = false;
  const pivot = new Object3D();
  scene.add(grid, highlight, multiHighlight, pivot);

  return {
    scene,
    camera: perspective,
    perspective,
    orthographic,
    aspect: 1,
    view: 'perspective',
    transform,
    grid,
    controls,
    model: null,
    highlight,
    multiHighlight,
    pivot,
    targets: [],
    dirty: true,
    framePending: false,
  };
}

/** Puts a freshly built model on show. */
export function showModel(stage: ViewportStage, model: BuiltModel): void {
  stage.model = model;
  stage.scene.add(model);
  stage.dirty = true;
}

/** Takes the gizmo, the outlines and the model off the view, and frees the model. */
export function clearModel(stage: ViewportStage): void {
  stage.transform.detach();
  stage.highlight.visible = false;
  stage.multiHighlight.visible = false;
  stage.targets = [];
  if (stage.model) {
    stage.scene.remove(stage.model);
    disposeTree(stage.model);
    stage.model = null;
  }
  stage.dirty = true;
}

/** Frees what the stage made (the model included) and disconnects its controls. */
export function disposeStage(stage: ViewportStage): void {
  clearModel(stage);
  stage.controls.dispose();
  stage.transform.dispose();
  for (const helper of [stage.grid, stage.highlight, stage.multiHighlight]) {
    helper.geometry.dispose();
    [helper.material].flat().forEach((material) => (material as LineBasicMaterial).dispose());
  }
}
