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
import { partAlignment } from './partAlignment';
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
 * Where a boolean tree's parts are rounded to 32 bits and combined:
 * - 'aligned': every part, however deeply nested, is placed straight into the frame of its
 *   class's turn (`partAlignment`), about the boolean's origin, and rounded there once; the parts
 *   meet in the frame of the class of the most parts. A part of another class, or a nested
 *   boolean whose parts all share one (combined in its frame first), is then only turned into the
 *   meeting frame, in double precision. Nothing is moved after it was rounded: a nested result
 *   moved would miss, by a 32-bit step, the faces of a part placed once.
 * - 'boolean': each boolean's own frame, each operand placed by its own transform and a nested
 *   result moved by its transform.
 */
type MeetingFrame = 'aligned' | 'boolean';

/** A shape in the frame `matrix` takes it to; the shape is consumed. */
function placeShape(shape: Shape, matrix: Matrix4): Shape {
  return shape.solid ? { solid: transformSolid(shape.solid, matrix.elements) } : { surface: placeSurface(shape.surface, matrix) };
}

/**
 * A part placed by `matrix`, its size applied with the placement in double precision
 * (`stretchedPartGeometry`) before the placed corners are rounded.
 */
function partShape(node: SceneNode, matrix: Matrix4, engine: ManifoldEngine): Shape {
  const { geometry, stretch } = stretchedPartGeometry(node);
  return shapeOf(placeSurface(geometry, matrix.clone().scale(new Vector3(...stretch))), engine);
}

/** A nested result as a closed solid where it is one: one from the fallback may be, and then the next level can use manifold. */
function closedShape(shape: Shape, engine: ManifoldEngine): Shape {
  return shape.solid ? shape : shapeOf(shape.surface, engine);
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
 * The boolean's two operands, made by `operandShape`, combined; or the boolean's sentence when
 * the result is empty or invalid.
 */
function combinedShape(node: SceneNode, tools: BooleanTools, operandShape: (operand: SceneNode) => Shape): Shape {
  const operands: Shape[] = [];
  try {
    for (const operand of node.children as [SceneNode, SceneNode]) operands.push(operandShape(operand));
    return combineShapes(operands, node.operation ?? 'union', booleanLabel(node), tools);
  } finally {
    operands.forEach(freeShape);
  }
}

/** The boolean's result in its own frame, each operand placed by its own transform. */
function ownFrameShape(node: SceneNode, tools: BooleanTools): Shape {
  return combinedShape(node, tools, (operand) =>
    operand.type === 'boolean'
      ? closedShape(placeShape(ownFrameShape(operand, tools), composeTransform(operand)), tools.engine)
      : partShape(operand, composeTransform(operand), tools.engine),
  );
}

/** The boolean's result in its own frame, its parts meeting in the aligned frame. */
function alignedShape(node: SceneNode, tools: BooleanTools): Shape {
  const { meeting, classTurn, soleTurn } = partAlignment(node);
  /** A shape combined in the frame turned by `from`, in the frame turned by `to` (both in the boolean's frame). */
  const turned = (shape: Shape, from: Matrix4, to: Matrix4): Shape => (from === to ? shape : placeShape(shape, to.clone().invert().multiply(from)));
  /** A part placed by `placement` in the boolean's frame, rounded in its class's turn, in the frame turned by `frame`. */
  const alignedPart = (part: SceneNode, placement: Matrix4, frame: Matrix4): Shape => {
    const turn = classTurn(placement);
    return turned(partShape(part, turn.clone().invert().multiply(placement), tools.engine), turn, frame);
  };
  /**
   * `tree`, placed by `matrix` in the boolean's frame, combined in the frame turned by `frame`. A
   * nested boolean whose parts are all of one class is combined in that class's frame, where
   * its parts' faces meet as rounded, and then turned.
   */
  const combinedTree = (tree: SceneNode, matrix: Matrix4, frame: Matrix4): Shape =>
    combinedShape(tree, tools, (operand) => {
      const placement = matrix.clone().multiply(composeTransform(operand));
      if (operand.type !== 'boolean') return alignedPart(operand, placement, frame);
      const own = soleTurn(operand, placement) ?? frame;
      return turned(closedShape(combinedTree(operand, placement, own), tools.engine), own, frame);
    });
  return placeShape(combinedTree(node, new Matrix4(), meeting), meeting);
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
  const shape = meeting === 'aligned' ? alignedShape(node, tools) : ownFrameShape(node, tools);
  return printableSolid(resultSurface(shape, tools.engine), world, sceneRule);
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
