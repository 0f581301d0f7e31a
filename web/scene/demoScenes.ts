/**
 * The offline demo's built-in scenes: a retro rocket, a desk lamp and the catalogue examples,
 * chosen by the words of a generation request. Shared by the demo provider and the example
 * loader, and loaded by both on first use.
 */
import { exampleScene, exampleTemplates, type ExampleDocument } from './examples';
import type { NodeType, SceneMaterial, SceneParams, Vec3 } from './types';

/** A part of a built-in scene as a reply would write it: no IDs, the normaliser fills in the rest. */
export interface DemoPart {
  name: string;
  type: NodeType;
  params?: SceneParams;
  position?: Vec3;
  rotation?: Vec3;
  material?: Partial<SceneMaterial>;
  children?: DemoPart[];
}

export interface DemoDocument {
  version: 1;
  name: string;
  nodes: DemoPart[];
}

export type DemoSceneValue = DemoDocument | ExampleDocument;

const redPaint = { color: '#c0392b', metalness: 0.3, roughness: 0.4 };

function retroRocket(): DemoDocument {
  const fin = (angle: number): DemoPart => ({
    name: `fin_${angle}`,
    type: 'group',
    rotation: [0, angle, 0],
    children: [
      {
        name: 'fin',
        type: 'extrude',
        params: { points: [[0.35, 0], [0.85, 0], [0.75, 0.45], [0.42, 1.1]], depth: 0.05, bevel: 0.01 },
        position: [0, 0, -0.025],
        material: { ...redPaint },
      },
    ],
  });
  return {
    version: 1,
    name: 'Retro rocket',
    nodes: [
      {
        name: 'body',
        type: 'lathe',
        params: { points: [[0, 0.4], [0.32, 0.45], [0.42, 0.9], [0.44, 1.6], [0.38, 2.2], [0.22, 2.7], [0, 3]] },
        material: { color: '#e8e6e1', metalness: 0.6, roughness: 0.3 },
      },
      {
        name: 'nose_band',
        type: 'cylinder',
        params: { radiusTop: 0.36, radiusBottom: 0.4, height: 0.12 },
        position: [0, 2.25, 0],
        material: { ...redPaint },
      },
      {
        name: 'window',
        type: 'group',
        position: [0, 1.7, 0.43],
        children: [
          {
            name: 'window_frame',
            type: 'torus',
            params: { radius: 0.14, tube: 0.03 },
            material: { color: '#b8860b', metalness: 1, roughness: 0.25 },
          },
          {
            name: 'window_glass',
            type: 'cylinder',
            params: { radius: 0.13, height: 0.02 },
            rotation: [90, 0, 0],
            material: { color: '#7fd3ff', metalness: 0.1, roughness: 0.05, opacity: 0.75 },
          },
        ],
      },
      fin(0),
      fin(120),
      fin(240),
      {
        name: 'nozzle',
        type: 'cylinder',
        params: { radiusTop: 0.22, radiusBottom: 0.3, height: 0.35 },
        position: [0, 0.3, 0],
        material: { color: '#4a4d55', metalness: 0.9, roughness: 0.35 },
      },
      {
        name: 'flame',
        type: 'cone',
        params: { radius: 0.2, height: 0.3 },
        position: [0, 0.15, 0],
        rotation: [180, 0, 0],
        material: { color: '#ffb347', emissive: '#ff7b00', opacity: 0.85 },
      },
    ],
  };
}

function deskLamp(): DemoDocument {
  return {
    version: 1,
    name: 'Desk lamp',
    nodes: [
      {
        name: 'base',
        type: 'cylinder',
        params: { radius: 0.12, height: 0.03 },
        position: [0, 0.015, 0],
        material: { color: '#22252b', metalness: 0.8, roughness: 0.3 },
      },
      {
        name: 'stem',
        type: 'cylinder',
        params: { radius: 0.012, height: 0.35 },
        position: [0, 0.2, 0],
        material: { color: '#c9a227', metalness: 1, roughness: 0.25 },
      },
      {
        name: 'shade',
        type: 'lathe',
        params: { points: [[0.16, 0.36], [0.14, 0.42], [0.09, 0.5], [0.07, 0.52]] },
        material: { color: '#2e7d5b', metalness: 0.4, roughness: 0.5 },
      },
      {
        name: 'bulb',
        type: 'sphere',
        params: { radius: 0.04 },
        position: [0, 0.42, 0],
        material: { color: '#fff6d5', emissive: '#ffe9a8' },
      },
    ],
  };
}

/** A whole word, ignoring case: a letter, digit or "_" beside it makes it part of a longer word. */
export function hasWord(text: string, word: string): boolean {
  return new RegExp(`\\b${word}\\b`, 'i').test(text);
}

export function hasAny(text: string, fragments: readonly string[]): boolean {
  const lower = text.toLowerCase();
  return fragments.some((fragment) => lower.includes(fragment));
}

/**
 * The built-in scene for a generation request, built afresh on every call: the first
 * catalogue example named as a whole word, else the desk lamp for anything about lamps or
 * light, else the retro rocket.
 */
export function demoScene(text: string): DemoSceneValue {
  const example = exampleTemplates.find((template) => hasWord(text, template.id));
  const scene = example ? exampleScene(example.id) : undefined;
  if (scene) return scene;
  return hasAny(text, ['lamp', 'light']) ? deskLamp() : retroRocket();
}
