/**
 * The offline demo provider: answers without any key or network, from built-in scenes and
 * three kinds of simple edits. The provider call turns its answers into JSON text, so they
 * travel the same road as real replies (reading, normalising or proposal validation, test
 * build, review) and are trusted no more than a model's. Loaded on first use; keeps no state.
 */
import { buildSceneIndex, isEffectivelyLocked } from '../scene/addressing';
import { exampleScene, exampleTemplates, type ExampleDocument } from '../scene/examples';
import { normalizeScene } from '../scene/schema';
import type { NodeType, PartId, SceneMaterial, SceneParams, Vec3 } from '../scene/types';
import { expandScope, type EditOperation, type EditProposal } from './editProposal';
import { asList, ownField } from '../platform/json';

export const demoNothingUnlockedMessage = 'Unlock a part or choose an unlocked feature before editing.';
export const demoUnsupportedMessage =
  'Demo edits support colors, larger/smaller, and cylindrical diameters in mm. Select an AI provider for other changes.';

/** Colour words in the order they are looked for: the first one found wins. */
const demoColours: ReadonlyMap<string, string> = new Map([
  ['red', '#c0392b'],
  ['blue', '#4389df'],
  ['green', '#2e7d5b'],
  ['orange', '#ef9b55'],
  ['white', '#eeeeee'],
  ['black', '#22252b'],
  ['gold', '#d4af37'],
]);

const smallerFactor = 0.8;
const largerFactor = 1.25;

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
function hasWord(text: string, word: string): boolean {
  return new RegExp(`\\b${word}\\b`, 'i').test(text);
}

function hasAny(text: string, fragments: readonly string[]): boolean {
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

/** A millimetre value: a decimal number, optional blanks, then "mm" ending a word. */
const millimetreValue = /(\d+(?:\.\d+)?)\s*mm\b/i;

/**
 * The demo's answer to an edit request: a diameter for cylinders, a recolour, or a
 * resize, chosen from the request's words. Fails with the sentence to show.
 */
export function demoOperations(text: string): EditProposal {
  const request: unknown = JSON.parse(text);
  const doc = normalizeScene(ownField(request, 'scene'));
  const scopeIds = asList(ownField(request, 'scopeIds')) as PartId[];
  const words = ownField(request, 'request');
  const wish = typeof words === 'string' ? words : '';

  const index = buildSceneIndex(doc);
  const scope = expandScope(doc, scopeIds);
  const candidates = [...index.values()].filter(({ node }) => scope.has(node.id) && !isEffectivelyLocked(index, node.id));
  if (candidates.length === 0) throw new Error(demoNothingUnlockedMessage);

  const millimetres = millimetreValue.exec(wish);
  const colour = [...demoColours.entries()].find(([word]) => hasWord(wish, word))?.[1];

  if (millimetres?.[1] !== undefined && hasAny(wish, ['hole', 'diameter', 'cylinder'])) {
    const cylinders = candidates.filter(({ node }) => node.type === 'cylinder');
    const holes = cylinders.filter(({ node }) => hasAny(node.name ?? '', ['hole', 'cutter']));
    const chosen = hasAny(wish, ['hole']) && holes.length > 0 ? holes : cylinders;
    return proposal([{ op: 'diameter', ids: chosen.map(({ node }) => node.id), millimeters: Number(millimetres[1]) }]);
  }

  if (colour !== undefined) {
    // A group or boolean holding a locked part keeps its colour; its own unlocked parts in scope still change.
    const holdsLocked = new Set<PartId>();
    for (const { node, ancestors } of index.values()) {
      if (node.locked) for (const ancestor of ancestors) holdsLocked.add(ancestor);
    }
    return proposal(
      candidates
        .filter(({ node }) => !holdsLocked.has(node.id))
        .map(({ node }) => ({ op: 'update', id: node.id, changes: { material: { color: colour } } })),
    );
  }

  if (hasAny(wish, ['larger', 'bigger', 'smaller'])) {
    const factor = hasAny(wish, ['smaller']) ? smallerFactor : largerFactor;
    const listed: ReadonlySet<PartId> = new Set(scopeIds);
    return proposal(
      candidates
        .filter(({ node, ancestors }) => listed.has(node.id) && !ancestors.some((ancestor) => listed.has(ancestor)))
        .map(({ node }) => ({
          op: 'update',
          id: node.id,
          changes: { scale: node.scale.map((value) => value * factor) as Vec3 },
        })),
    );
  }

  throw new Error(demoUnsupportedMessage);
}

function proposal(operations: EditOperation[]): EditProposal {
  return { version: 1, operations };
}
