/**
 * The offline demo provider: answers without any key or network, from built-in scenes and
 * three kinds of simple edits. The provider call turns its answers into JSON text, so they
 * travel the same road as real replies (reading, normalising or proposal validation, test
 * build, review) and are trusted no more than a model's. Loaded on first use; keeps no state.
 */
import { buildSceneIndex, isEffectivelyLocked } from '../scene/addressing';
import { demoScene, hasAny, hasWord } from '../scene/demoScenes';
import { normalizeScene } from '../scene/schema';
import type { PartId, Vec3 } from '../scene/types';
import { expandScope, type EditOperation, type EditProposal } from './editProposal';
import { asList, ownField } from '../platform/json';

// Generation answers are the built-in scenes, which the example loader shares.
export { demoScene };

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
