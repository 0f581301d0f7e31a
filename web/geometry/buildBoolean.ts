/**
 * Evaluation of `boolean` nodes. Operands that weld into closed solids are combined by
 * manifold-3d, whose results are closed solids again and stay in its own form through nested
 * booleans. A boolean with an operand that is no closed solid keeps three-bvh-csg, which
 * combines any two surfaces but leaves cut edges unshared.
 */
import { BufferAttribute, BufferGeometry, Matrix4, Vector3 } from 'three';
import { ADDITION, Brush, Evaluator, HalfEdgeMap, INTERSECTION, SUBTRACTION, type CSGOperation } from 'three-bvh-csg';
import { MeshBVH } from 'three-mesh-bvh';
import { composeTransform } from '../scene/transform';
import type { BooleanOperation, SceneNode } from '../scene/types';
import { disposeTree } from './disposeTree';
import { flipWinding } from './exportGeometry';
import type { ManifoldEngine } from './manifoldEngine';
import { combineSolids, hasNoVolume, solidGeometry, solidOf, solidSurface, transformSolid, type Solid } from './manifoldSolid';
import { stretchedPartGeometry } from './partGeometry';
import { printableSolid, type IndexedSurface, type PrintableSolid } from './printableSolid';
import { printRuleIn } from './printRule';

/** What a boolean needs across one build: the loaded engine and one csg evaluator, made on first use. */
export interface BooleanTools {
  engine: ManifoldEngine;
  csg: { evaluator?: Evaluator };
}

/** An operand or a result, in the frame of the boolean that uses it: a closed solid, or a surface that is not one. */
type Shape = { solid: Solid; surface?: undefined } | { surface: BufferGeometry; solid?: undefined };

export const emptyBooleanMessage = (label: string) => `Boolean '${label}' has an empty result`;
/** Manifold's status of a result it marks invalid, such as NonFiniteVertex, closes the sentence. */
export const invalidBooleanMessage = (label: string, status: string) => `Boolean '${label}' has an invalid result (${status})`;

const csgOperations: Readonly<Record<BooleanOperation, CSGOperation>> = {
  union: ADDITION,
  subtract: SUBTRACTION,
  intersect: INTERSECTION,
};

function booleanEvaluator(): Evaluator {
  const evaluator = new Evaluator();
  evaluator.attributes = ['position', 'normal'];
  evaluator.useGroups = false;
  return evaluator;
}

/**
 * A brush over a geometry that it owns. Its search tree is built here with the current option
 * name; the library's own preparation still passes a retired one and logs that for every brush.
 */
class OperandBrush extends Brush {
  override prepareGeometry(): void {
    // The fields the evaluator reads from a prepared brush's geometry.
    const geometry = this.geometry as BufferGeometry & { halfEdges?: HalfEdgeMap; groupIndices?: Uint16Array };
    if (geometry.boundsTree) return;
    geometry.boundsTree = new MeshBVH(geometry, { targetLeafSize: 3, indirect: true });
    geometry.halfEdges = new HalfEdgeMap();
    geometry.halfEdges.updateFrom(geometry);
    // One group: the operands' draw groups are cleared.
    geometry.groupIndices = new Uint16Array((geometry.index ?? geometry.getAttribute('position')).count / 3);
  }
}

function freeShape(shape: Shape): void {
  if (shape.solid) shape.solid.delete();
  else shape.surface.dispose();
}

/** Bakes a matrix into a surface, keeping its triangles outward when the matrix mirrors. */
function placeSurface(surface: BufferGeometry, matrix: Matrix4): BufferGeometry {
  surface.applyMatrix4(matrix);
  if (matrix.determinant() < 0) flipWinding(surface);
  surface.clearGroups();
  return surface;
}

/** A surface as a closed solid when it welds into one, else as it is. The surface is consumed. */
function shapeOf(surface: BufferGeometry, engine: ManifoldEngine): Shape {
  const solid = solidOf(engine, surface);
  if (!solid) return { surface };
  surface.dispose();
  return { solid };
}

/**
 * Where a boolean tree's parts are placed, rounded to 32 bits and combined:
 * - 'aligned': one frame for the whole tree, turned so that as many of its parts as can be run
 *   along its axes (`meetingTurn`), about the boolean's own origin. Parts turned alike differ
 *   there only by a move, so faces meant to lie on one another stay exactly parallel; tilted
 *   against each other by the rounding of two turns, they would cross, and the engine would keep
 *   a film or a sliver on each side. Every part is placed straight into it, however deeply
 *   nested, and rounded once: a nested result moved again after rounding would miss, by a 32-bit
 *   step, the faces of a part placed once.
 * - 'boolean': each boolean's own frame, each operand placed by its own transform and a nested
 *   result moved by its transform.
 */
type MeetingFrame = 'aligned' | 'boolean';

/** A shape in the frame `matrix` takes it to; the shape is consumed. */
function placeShape(shape: Shape, matrix: Matrix4): Shape {
  return shape.solid ? { solid: transformSolid(shape.solid, matrix.elements) } : { surface: placeSurface(shape.surface, matrix) };
}

/**
 * An operand placed by `matrix`, which takes its own frame to the frame where the operands meet.
 * A part's size is applied with the placement, in double precision (`stretchedPartGeometry`).
 */
function operandShape(node: SceneNode, tools: BooleanTools, meeting: MeetingFrame, matrix: Matrix4): Shape {
  if (node.type !== 'boolean') {
    const { geometry, stretch } = stretchedPartGeometry(node);
    return shapeOf(placeSurface(geometry, matrix.clone().scale(new Vector3(...stretch))), tools.engine);
  }
  const own = meeting === 'aligned' ? combinedShape(node, tools, meeting, matrix) : placeShape(combinedShape(node, tools, meeting, new Matrix4()), matrix);
  // A result from the fallback may still be closed; then the next level can use manifold.
  return own.solid ? own : shapeOf(own.surface, tools.engine);
}

/** The placements of a boolean's parts (its operands, down through nested booleans) in its frame. */
function partPlacements(node: SceneNode, matrix = new Matrix4()): Matrix4[] {
  return (node.children ?? []).flatMap((operand) => {
    const placement = matrix.clone().multiply(composeTransform(operand));
    return operand.type === 'boolean' ? partPlacements(operand, placement) : [placement];
  });
}

/** How far an element of a turn may stray from 0 or ±1 and the turn still run along the axes. */
const alignedWithin = 1e-9;

/** Whether turn `b` seen from turn `a` only swaps or flips axes: faces along `b`'s axes run along `a`'s. */
function alignedTurns(a: Matrix4, b: Matrix4): boolean {
  const relative = a.clone().transpose().multiply(b).elements;
  return [0, 1, 2, 4, 5, 6, 8, 9, 10].every((k) => {
    const value = Math.abs(relative[k] as number);
    return value <= alignedWithin || Math.abs(value - 1) <= alignedWithin;
  });
}

/**
 * The turn of the frame where a boolean tree's parts meet: of the boolean's own and its parts'
 * own turns, in that order, the first that the most parts run along. Parts typed along the
 * boolean's axes keep them, where their typed numbers place their faces; parts turned alike get
 * theirs.
 */
function meetingTurn(node: SceneNode): Matrix4 {
  const turns = partPlacements(node).map((placement) => new Matrix4().extractRotation(placement));
  let best = new Matrix4();
  let bestCount = turns.filter((turn) => alignedTurns(best, turn)).length;
  for (const candidate of turns) {
    const count = turns.filter((turn) => alignedTurns(candidate, turn)).length;
    if (count > bestCount) [best, bestCount] = [candidate, count];
  }
  return best;
}

/** The drawn triangles of the evaluator's output as a plain position-and-normal soup. */
function drawnTriangles(output: BufferGeometry): BufferGeometry {
  const soup = output.index ? output.toNonIndexed() : output;
  try {
    const position = soup.getAttribute('position');
    const normal = soup.getAttribute('normal');
    const start = soup.drawRange.start;
    const count = Math.max(0, Math.min(soup.drawRange.count, position.count - start));
    const copy = (attribute: typeof position) =>
      new Float32Array((attribute.array as Float32Array).subarray(3 * start, 3 * (start + count)));
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(copy(position), 3));
    geometry.setAttribute('normal', new BufferAttribute(copy(normal), 3));
    return geometry;
  } finally {
    if (soup !== output) soup.dispose();
  }
}

/** Two placed surfaces combined by three-bvh-csg; the surfaces stay the caller's. */
function surfaceBoolean(tools: BooleanTools, first: BufferGeometry, second: BufferGeometry, operation: BooleanOperation): BufferGeometry {
  const brushes = [new OperandBrush(first), new OperandBrush(second)] as const;
  let output: Brush | undefined;
  try {
    output = (tools.csg.evaluator ??= booleanEvaluator()).evaluate(brushes[0], brushes[1], csgOperations[operation]);
    return drawnTriangles(output.geometry);
  } finally {
    for (const brush of output ? [...brushes, output] : brushes) {
      brush.disposeCacheData();
      disposeTree(brush);
    }
  }
}

/**
 * Two solids combined, refused with the boolean's sentence when manifold marks the result
 * invalid or it holds no volume. The inputs stay the caller's.
 */
export function solidBoolean(first: Solid, second: Solid, operation: BooleanOperation, label: string): Solid {
  // An operand's own fault (from its transform) is asked first: a combined result may not carry it.
  for (const operand of [first, second]) {
    const status = operand.status();
    if (status !== 'NoError') throw new Error(invalidBooleanMessage(label, status));
  }
  const solid = combineSolids(first, second, operation);
  const status = solid.status();
  if (status === 'NoError' && !hasNoVolume(solid)) return solid;
  solid.delete();
  throw new Error(status === 'NoError' ? emptyBooleanMessage(label) : invalidBooleanMessage(label, status));
}

/** What a boolean's sentences call it: its name, else its operation. */
function booleanLabel(node: SceneNode): string {
  return node.name || (node.operation ?? 'union');
}

/**
 * Two operands combined: by manifold when both are closed solids, else by the surface evaluator.
 * The operands in `operands` are the caller's to free, also those this turns into surfaces.
 */
function combineShapes(operands: Shape[], operation: BooleanOperation, label: string, tools: BooleanTools): Shape {
  const [first, second] = operands as [Shape, Shape];
  if (first.solid && second.solid) return { solid: solidBoolean(first.solid, second.solid, operation, label) };
  // The fallback works on surfaces: a solid operand goes back to triangles for it.
  for (const [k, shape] of operands.entries()) {
    if (!shape.solid) continue;
    operands[k] = { surface: solidGeometry(shape.solid) };
    shape.solid.delete();
  }
  const surface = surfaceBoolean(tools, (operands[0] as Shape).surface!, (operands[1] as Shape).surface!, operation);
  if (surface.getAttribute('position').count > 0) return { surface };
  surface.dispose();
  throw new Error(emptyBooleanMessage(label));
}

/**
 * The boolean's operands, each placed by `matrix` and its own transform, combined; or the
 * boolean's sentence when the result is empty or invalid.
 */
function combinedShape(node: SceneNode, tools: BooleanTools, meeting: MeetingFrame, matrix: Matrix4): Shape {
  const operands: Shape[] = [];
  try {
    for (const operand of node.children as [SceneNode, SceneNode]) {
      operands.push(operandShape(operand, tools, meeting, matrix.clone().multiply(composeTransform(operand))));
    }
    return combineShapes(operands, node.operation ?? 'union', booleanLabel(node), tools);
  } finally {
    operands.forEach(freeShape);
  }
}

/** A boolean's result in its own frame, its parts meeting in `meeting`. */
function booleanShape(node: SceneNode, tools: BooleanTools, meeting: MeetingFrame): Shape {
  if (meeting === 'boolean') return combinedShape(node, tools, meeting, new Matrix4());
  const turn = meetingTurn(node);
  return placeShape(combinedShape(node, tools, meeting, turn.clone().invert()), turn);
}

/** Whether building these nodes evaluates a boolean, and so needs the engine loaded. */
export function hasBooleans(nodes: readonly SceneNode[]): boolean {
  return nodes.some((node) => node.type === 'boolean' || hasBooleans(node.children ?? []));
}

/** A soup as a surface whose triangles are its corners in order. */
function soupSurface(soup: BufferGeometry): IndexedSurface {
  const positions = soup.getAttribute('position').array as Float32Array;
  const triangles = new Uint32Array(positions.length / 3);
  for (let c = 0; c < triangles.length; c++) triangles[c] = c;
  return { positions, normals: soup.getAttribute('normal').array as Float32Array, triangles };
}

/** The triangles of a result shape, which is consumed; a surface from the fallback as a solid when it welds into one. */
function resultSurface(shape: Shape, engine: ManifoldEngine): IndexedSurface {
  if (shape.surface) {
    const solid = solidOf(engine, shape.surface);
    // Disposing frees nothing the surface's arrays still serve.
    shape.surface.dispose();
    return solid ? resultSurface({ solid }, engine) : soupSurface(shape.surface);
  }
  try {
    return solidSurface(shape.solid);
  } finally {
    shape.solid.delete();
  }
}

/** The scene's metres, in which boolean results are held to the print check's rule. */
const sceneRule = printRuleIn(1);

/** The boolean's result with its operands meeting in `meeting`, held to the print check where `world` places it. */
function printableResult(node: SceneNode, tools: BooleanTools, world: Matrix4, meeting: MeetingFrame): PrintableSolid | undefined {
  return printableSolid(resultSurface(booleanShape(node, tools, meeting), tools.engine), world, sceneRule);
}

/**
 * The result geometry of a boolean node in its own frame: non-indexed, `position` and `normal`
 * only, a closed solid that the print check also takes for one once placed by `world` (the
 * node's frame to the world), or the empty-result sentence when none is left: the engine can
 * leave corners a fraction of a micrometre apart, or a slab thinner than the print weld, which
 * print preparation would weld into zero-area faces or an open sheet. The parts meet in the
 * aligned frame; where that leaves no solid, bodies touching along a line, or a refusal (a nested
 * result can be thinner there than the engine's rounding, where its own frame squashes it less),
 * they meet in the boolean's frame too, and the better result stands. Everything made on the way
 * is freed whether the evaluation succeeds or fails.
 */
export function evaluateBoolean(node: SceneNode, tools: BooleanTools, world: Matrix4): BufferGeometry {
  let aligned: PrintableSolid | undefined;
  try {
    aligned = printableResult(node, tools, world, 'aligned');
  } catch {
    // The boolean's frame answers, with its own sentence when it refuses too.
  }
  if (aligned && !aligned.touching) return aligned.geometry;
  let own: PrintableSolid | undefined;
  try {
    own = printableResult(node, tools, world, 'boolean');
  } catch (error) {
    if (!aligned) throw error;
  }
  const chosen = own && (!own.touching || !aligned) ? own : aligned;
  for (const result of [aligned, own]) if (result && result !== chosen) result.geometry.dispose();
  if (chosen) return chosen.geometry;
  throw new Error(emptyBooleanMessage(booleanLabel(node)));
}
