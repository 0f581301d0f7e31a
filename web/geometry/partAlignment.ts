/**
 * The turns in which a boolean tree's parts are rounded to 32 bits, and the one in which they
 * meet. Parts whose axes run along one another's (turned alike, a quarter or a half apart, or
 * mirrored) form a class, rounded in one frame turned as the class is: their flat faces run along
 * its axes there, so faces meant to lie on one another are rounded alike and stay exactly
 * parallel. Tilted against each other by the rounding of two different turns, they would cross,
 * and the engine would keep a film or a sliver on each side.
 */
import { Matrix4 } from 'three';
import { composeTransform } from '../scene/transform';
import type { SceneNode } from '../scene/types';

/** How far an element of one turn seen from another may stray from 0 or ±1, the two still sharing their axes. */
const sharedWithin = 1e-9;

/** Whether turn `b` seen from turn `a` only swaps or flips axes. */
function sharesAxes(a: Matrix4, b: Matrix4): boolean {
  const relative = a.clone().transpose().multiply(b).elements;
  return [0, 1, 2, 4, 5, 6, 8, 9, 10].every((k) => {
    const value = Math.abs(relative[k] as number);
    return value <= sharedWithin || Math.abs(value - 1) <= sharedWithin;
  });
}

/** The placements of a boolean's parts (its operands, down through nested booleans) in its frame. */
function partPlacements(node: SceneNode, matrix = new Matrix4()): Matrix4[] {
  return (node.children ?? []).flatMap((operand) => {
    const placement = matrix.clone().multiply(composeTransform(operand));
    return operand.type === 'boolean' ? partPlacements(operand, placement) : [placement];
  });
}

export interface PartAlignment {
  /** The turn of the frame where the parts meet, in the boolean's frame: that of the class of the most parts. */
  meeting: Matrix4;
  /** The turn of the class of a part placed by `placement` (its frame to the boolean's). */
  classTurn(placement: Matrix4): Matrix4;
  /** The turn of the one class that all parts of the nested boolean `node`, placed by `placement`, belong to, if there is one. */
  soleTurn(node: SceneNode, placement: Matrix4): Matrix4 | undefined;
}

/**
 * The classes of a boolean's parts and where they meet. The classes are the boolean's own turn
 * and then, in order, the turn of each part whose axes run along no class's before it; a part
 * belongs to the first class it runs along. Parts typed along the boolean's axes thus stay where
 * their typed numbers put their faces, and on a tie the boolean's own frame is where they meet.
 */
export function partAlignment(node: SceneNode): PartAlignment {
  const classes = [{ turn: new Matrix4(), parts: 0 }];
  const classOf = (placement: Matrix4) => {
    const turn = new Matrix4().extractRotation(placement);
    return classes.find((known) => sharesAxes(known.turn, turn)) ?? classes[classes.push({ turn, parts: 0 }) - 1]!;
  };
  for (const placement of partPlacements(node)) classOf(placement).parts++;
  const meeting = classes.reduce((most, known) => (known.parts > most.parts ? known : most)).turn;
  return {
    meeting,
    classTurn: (placement) => classOf(placement).turn,
    soleTurn: (tree, placement) => {
      const turns = new Set(partPlacements(tree, placement).map((part) => classOf(part).turn));
      return turns.size === 1 ? [...turns][0] : undefined;
    },
  };
}
