import { BoxGeometry, BufferGeometry, Float32BufferAttribute, Group, Mesh, MeshStandardMaterial, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import {
  applyStageSettings,
  createPresentationStage,
  emptyModelMessage,
  setStageModel,
  stageView,
} from './presentationStage';
import { defaultPresentationSettings, sanitizePresentationSettings, type PresentationSettings } from './settings';

/** A 2 × 2 × 2 box centred at (1, 3, 0): radius √3. */
function boxModel(): Group {
  const root = new Group();
  const box = new Mesh(new BoxGeometry(2, 2, 2), new MeshStandardMaterial());
  box.position.set(1, 3, 0);
  root.add(box);
  return root;
}

function stageWith(settings: Partial<PresentationSettings> = {}) {
  const stage = createPresentationStage(null, sanitizePresentationSettings({ ...defaultPresentationSettings, ...settings }));
  applyStageSettings(stage, stage.settings);
  return stage;
}

const distance = (stage: ReturnType<typeof stageWith>) => stage.camera.position.distanceTo(stage.center);
const fitDistance = (radius: number, aspect = 1) => (1.15 * radius) / Math.sin(Math.PI / 9) / Math.min(aspect, 1);

describe('the presentation stage', () => {
  it('lights, shadows and frames a model around its centre', () => {
    const stage = stageWith();
    setStageModel(stage, boxModel());
    const r = Math.sqrt(3);
    expect(stage.center.toArray()).toEqual([1, 3, 0]);
    expect(stage.radius).toBeCloseTo(r);
    expect(stage.lights[0].position.clone().sub(stage.center).divideScalar(r).toArray().map((c) => +c.toFixed(6))).toEqual([3, 4, 3]);
    expect(stage.lights[2].target.position.toArray()).toEqual([1, 3, 0]);
    expect(stage.floor.position.y).toBeCloseTo(2 - 0.001 * r);
    expect(stage.floor.scale.x).toBeCloseTo(8 * r);
    expect(stage.root!.children[0]!.castShadow).toBe(true);
    expect(distance(stage)).toBeCloseTo(fitDistance(r));
    expect(stage.controls.target.toArray()).toEqual([1, 3, 0]);
    expect([stage.controls.minDistance, stage.controls.maxDistance]).toEqual([1.15 * stage.radius, 20 * stage.radius]);
  });

  it('frames a portrait image (820 × 1024) from further away so the model fits its narrow width', () => {
    const stage = stageWith({ aspect: 'portrait' });
    setStageModel(stage, boxModel());
    expect(distance(stage)).toBeCloseTo(fitDistance(stage.radius, 820 / 1024));
  });

  it('turns the camera to a saved view, and reports it back', () => {
    const stage = stageWith();
    setStageModel(stage, boxModel(), { eye: [0, 0, 3] });
    expect(stage.camera.position.toArray().map((c) => +c.toFixed(6))).toEqual([1, 3, +(3 * Math.sqrt(3)).toFixed(6)]);
    expect(stageView(stage).eye.map((c) => +c.toFixed(6))).toEqual([0, 0, 3]);
  });

  it('refuses a model with nothing visible', () => {
    const stage = stageWith();
    const hidden = boxModel();
    hidden.children[0]!.visible = false;
    expect(() => setStageModel(stage, hidden)).toThrow(emptyModelMessage);
    expect(() => setStageModel(stage, new Group())).toThrow(emptyModelMessage);
  });

  it('still frames a model of one point-sized part', () => {
    const stage = stageWith();
    const point = new BufferGeometry().setAttribute('position', new Float32BufferAttribute([2, 2, 2, 2, 2, 2, 2, 2, 2], 3));
    setStageModel(stage, new Group().add(new Mesh(point, new MeshStandardMaterial())));
    expect(stage.radius).toBe(0.00001);
    expect(distance(stage)).toBeCloseTo(fitDistance(0.00001), 8);
    expect(stage.camera.position.toArray().every(Number.isFinite)).toBe(true);
  });
});

describe('applying settings', () => {
  it('takes the preset lights and environment, the background and the floor', () => {
    const stage = stageWith();
    applyStageSettings(stage, { ...stage.settings, preset: 'dramatic', transparent: true, shadow: false });
    expect(stage.lights.map((light) => `#${light.color.getHexString()} ${light.intensity}`)).toEqual([
      '#c2d4ff 1.8',
      '#a09aff 0.4',
      '#62e6ff 4',
    ]);
    expect(stage.scene.environmentIntensity).toBe(0.25);
    expect(stage.scene.background).toBeNull();
    expect(stage.floor.visible).toBe(false);
    applyStageSettings(stage, { ...stage.settings, transparent: false, background: '#ABCDEF' });
    expect(stage.scene.background).toMatchObject({ isColor: true });
  });

  it('re-frames only when the image shape changes', () => {
    const stage = stageWith();
    setStageModel(stage, boxModel());
    const moved = new Vector3(5, 9, -4);
    stage.camera.position.copy(moved);
    applyStageSettings(stage, { ...stage.settings, preset: 'sunset', exposure: 1.5, shadow: false, pixels: 2048 });
    expect(stage.camera.position.toArray()).toEqual(moved.toArray());
    applyStageSettings(stage, { ...stage.settings, aspect: 'landscape' });
    expect(distance(stage)).toBeCloseTo(fitDistance(stage.radius));
  });
});
