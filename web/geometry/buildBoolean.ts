/**
 * Evaluation of `boolean` nodes. Operands that weld into closed solids are combined by
 * manifold-3d, whose results are closed solids again and stay in its own form through nested
 * booleans. A boolean with an operand that is no closed solid keeps three-bvh-csg, which
 * combines any two surfaces but leaves cut edges unshared.
 */
import { BufferAttribute, BufferGeometry, Matrix4 } from 'three';
import { ADDITION, Brush, Evaluator, HalfEdgeMap, INTERSECTION, SUBTRACTION, type CSGOperation } from 'three-bvh-csg';
import { MeshBVH } from 'three-mesh-bvh';
import { composeTransform } from '../scene/transform';
import type { BooleanOperation, SceneNode } from '../scene/types';
import { disposeTree } from './disposeTree';
import { flipWinding } from './exportGeometry';
import type { ManifoldEngine } from './manifoldEngine';
import { combineSolids, hasNoVolume, solidGeometry, solidOf, solidSurface, transformSolid, type Solid } from './manifoldSolid';
import { partGeometry } from './partGeometry';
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
 * Where a boolean's operands meet: in the first operand's own frame, which the result then
 * leaves, or in the boolean's frame, each operand placed by its own transform.
 */
type MeetingFrame = 'first operand' | 'boolean';

/** A shape in the frame `matrix` takes it to; the shape is consumed. */
function placeShape(shape: Shape, matrix: Matrix4): Shape {
  return shape.solid ? { solid: transformSolid(shape.solid, matrix.elements) } : { surface: placeSurface(shape.surface, matrix) };
}

/** An operand placed by `matrix`, its own transform taken into the frame where the operands meet. */
function operandShape(node: SceneNode, tools: BooleanTools, meeting: MeetingFrame, matrix: Matrix4): Shape {
  if (node.type !== 'boolean') return shapeOf(placeSurface(partGeometry(node), matrix), tools.engine);
  const own = placeShape(booleanShape(node, tools, meeting), matrix);
  // A result from the fallback may still be closed; then the next level can use manifold.
  return own.solid ? own : shapeOf(own.surface, tools.engine);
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
 * A boolean's result in its own frame, or its sentence when the result is empty or invalid.
 * Operands that meet in the first one's own frame, where both are turned alike, differ there by a
 * move alone, so faces meant to lie on one another stay exactly parallel, rather than tilted
 * against each other by the rounding of two turns; tilted, they cross, and the engine keeps a
 * film or a sliver on each side of the crossing.
 */
function booleanShape(node: SceneNode, tools: BooleanTools, meeting: MeetingFrame): Shape {
  const [firstNode, secondNode] = node.children as [SceneNode, SceneNode];
  const frame = meeting === 'first operand' ? composeTransform(firstNode) : undefined;
  const operands: Shape[] = [];
  try {
    operands.push(operandShape(firstNode, tools, meeting, frame ? new Matrix4() : composeTransform(firstNode)));
    operands.push(operandShape(secondNode, tools, meeting, frame ? frame.clone().invert().multiply(composeTransform(secondNode)) : composeTransform(secondNode)));
    const result = combineShapes(operands, node.operation ?? 'union', booleanLabel(node), tools);
    return frame ? placeShape(result, frame) : result;
  } finally {
    operands.forEach(freeShape);
  }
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
 * print preparation would weld into zero-area faces or an open sheet. The operands meet in the
 * first one's frame; where that leaves no solid, or bodies touching along a line, they meet in
 * the boolean's frame too, whose rounding may not, and the better result stands. Everything made
 * on the way is freed whether the evaluation succeeds or fails.
 */
export function evaluateBoolean(node: SceneNode, tools: BooleanTools, world: Matrix4): BufferGeometry {
  const first = printableResult(node, tools, world, 'first operand');
  if (first && !first.touching) return first.geometry;
  let own: PrintableSolid | undefined;
  try {
    own = printableResult(node, tools, world, 'boolean');
  } catch (error) {
    if (!first) throw error;
  }
  const chosen = own && (!own.touching || !first) ? own : first;
  for (const result of [first, own]) if (result && result !== chosen) result.geometry.dispose();
  if (chosen) return chosen.geometry;
  throw new Error(emptyBooleanMessage(booleanLabel(node)));
}
