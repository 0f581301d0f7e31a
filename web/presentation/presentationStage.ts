/**
 * The presentation scene without its renderer: camera, orbit controls, the three display
 * lights, the sky light, the shadow floor and the model, with the rules that light and frame
 * it. Everything here works without a canvas, so these rules can be checked in Node;
 * `PresentationRenderer` adds the WebGL renderer around it.
 */
import {
  Color,
  DirectionalLight,
  HemisphereLight,
  Mesh,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  ShadowMaterial,
  Vector3,
  type Object3D,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { disposeTree } from '../geometry/disposeTree';
import { visibleWorldBox } from '../geometry/exportGeometry';
import { outputSize, presetOf, sanitizeViewerCamera, type PresentationSettings, type ViewerCamera } from './settings';

export const emptyModelMessage = 'Show at least one part before presenting a model.';

const fieldOfView = 40;
const minRadius = 0.00001;
/** From the model's centre, in model radii. */
const lightOffsets = [new Vector3(3, 4, 3), new Vector3(-3, 1.5, 1), new Vector3(1, 3, -4)] as const;
const fitDirection = new Vector3(1, 0.65, 1.25).normalize();
/** Closest camera distance, in model radii; also the framing margin. */
const closest = 1.15;

export interface PresentationStage {
  scene: Scene;
  camera: PerspectiveCamera;
  controls: OrbitControls;
  /** Key, fill and rim. */
  lights: [DirectionalLight, DirectionalLight, DirectionalLight];
  ambient: HemisphereLight;
  floor: Mesh<PlaneGeometry, ShadowMaterial>;
  center: Vector3;
  radius: number;
  root: Object3D | null;
  settings: PresentationSettings;
  /** A frame must be drawn. */
  dirty: boolean;
}

/** Scene, camera, lights and floor; the controls listen on `element` (none in tests). */
export function createPresentationStage(element: HTMLElement | null, settings: PresentationSettings): PresentationStage {
  const scene = new Scene();
  const camera = new PerspectiveCamera(fieldOfView, 1, 0.001, 1000);
  const controls = new OrbitControls(camera, element);
  controls.enableDamping = true;
  controls.enablePan = false;
  controls.autoRotateSpeed = 1.2;

  const lights: PresentationStage['lights'] = [new DirectionalLight(), new DirectionalLight(), new DirectionalLight()];
  const [key] = lights;
  key.castShadow = true;
  key.shadow.mapSize.set(1024, 1024);
  for (const light of lights) scene.add(light, light.target);

  const floor = new Mesh(new PlaneGeometry(1, 1), new ShadowMaterial({ opacity: 0.22 }));
  floor.rotation.x = -Math.PI / 2;
  floor.receiveShadow = true;
  const ambient = new HemisphereLight(0xdce8ff, 0x4b3e31, 0.65);
  scene.add(ambient, floor);

  return { scene, camera, controls, lights, ambient, floor, center: new Vector3(), radius: 1, root: null, settings, dirty: true };
}

/**
 * Shows new settings on the scene (lights, environment strength, background, floor). Only a
 * new image shape re-frames the camera; any other change leaves it where the user put it.
 */
export function applyStageSettings(stage: PresentationStage, settings: PresentationSettings): void {
  const aspectChanged = settings.aspect !== stage.settings.aspect;
  stage.settings = settings;
  const preset = presetOf(settings.preset);
  const colours = [preset.key, preset.fill, preset.rim];
  stage.lights.forEach((light, index) => {
    light.color.set(colours[index]!);
    light.intensity = preset.intensities[index]!;
  });
  stage.scene.environmentIntensity = preset.environment;
  stage.scene.background = settings.transparent ? null : new Color(settings.background);
  stage.floor.visible = settings.shadow;
  stage.dirty = true;
  if (aspectChanged) fitStage(stage);
}

/** The default framing: the model fills the output image, whatever its shape. */
export function fitStage(stage: PresentationStage): void {
  const { width, height } = outputSize(stage.settings);
  const distance = (closest * stage.radius) / Math.sin((20 * Math.PI) / 180) / Math.min(width / height, 1);
  stage.camera.position.copy(fitDirection).multiplyScalar(distance).add(stage.center);
  stage.camera.lookAt(stage.center);
  stage.controls.target.copy(stage.center);
  stage.controls.update();
  stage.dirty = true;
}

/**
 * Takes ownership of `root` (the previous model is freed), lights, shadows and frames it, then
 * turns the camera to `view` when one is given. Refuses a model with nothing visible.
 */
export function setStageModel(stage: PresentationStage, root: Object3D, view?: ViewerCamera): void {
  clearStageModel(stage);
  stage.root = root;
  stage.scene.add(root);
  const box = visibleWorldBox(root);
  if (box.isEmpty()) throw new Error(emptyModelMessage);

  const center = box.getCenter(new Vector3());
  const r = Math.max(box.getSize(new Vector3()).length() / 2, minRadius);
  stage.center.copy(center);
  stage.radius = r;
  root.traverse((object) => {
    if ((object as Mesh).isMesh) object.castShadow = true;
  });

  stage.lights.forEach((light, index) => {
    light.position.copy(lightOffsets[index]!).multiplyScalar(r).add(center);
    light.target.position.copy(center);
  });
  const shadow = stage.lights[0].shadow;
  Object.assign(shadow.camera, { left: -2 * r, right: 2 * r, top: 2 * r, bottom: -2 * r, near: r / 100, far: 15 * r });
  shadow.camera.updateProjectionMatrix();
  shadow.normalBias = 0.002 * r;

  stage.floor.position.set(center.x, box.min.y - 0.001 * r, center.z);
  stage.floor.scale.setScalar(8 * r);

  const { controls, camera } = stage;
  controls.minDistance = closest * r;
  controls.maxDistance = 20 * r;
  controls.maxPolarAngle = 0.95 * Math.PI;
  camera.near = r / 1000;
  camera.far = 100 * r;
  camera.updateProjectionMatrix();

  fitStage(stage);
  const eye = sanitizeViewerCamera(view)?.eye;
  if (eye) {
    camera.position.set(...eye).multiplyScalar(r).add(center);
    camera.lookAt(center);
    controls.update();
  }
}

/** The current camera as a snapshot's saved camera. */
export function stageView(stage: PresentationStage): ViewerCamera {
  const eye = stage.camera.position.clone().sub(stage.center).divideScalar(stage.radius);
  return { eye: [eye.x, eye.y, eye.z] };
}

/** Takes the model off the scene and frees it. */
export function clearStageModel(stage: PresentationStage): void {
  if (!stage.root) return;
  stage.scene.remove(stage.root);
  disposeTree(stage.root);
  stage.root = null;
  stage.dirty = true;
}

/** Frees the model, the floor and the lights, and disconnects the controls. */
export function disposeStage(stage: PresentationStage): void {
  clearStageModel(stage);
  stage.controls.dispose();
  stage.floor.geometry.dispose();
  stage.floor.material.dispose();
  for (const light of stage.lights) light.dispose();
  stage.ambient.dispose();
}
