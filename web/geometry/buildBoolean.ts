/** Evaluation of `boolean` nodes with three-bvh-csg, on position and normal only. */
import { BufferAttribute, BufferGeometry, type Mesh } from 'three';
import { ADDITION, Brush, Evaluator, INTERSECTION, SUBTRACTION, type CSGOperation } from 'three-bvh-csg';
import type { BooleanOperation } from '../scene/types';
import { disposeTree } from './disposeTree';
import { flipWinding } from './exportGeometry';

const csgOperations: Readonly<Record<BooleanOperation, CSGOperation>> = {
  union: ADDITION,
  subtract: SUBTRACTION,
  intersect: INTERSECTION,
};

export function booleanEvaluator(): Evaluator {
  const evaluator = new Evaluator();
  evaluator.attributes = ['position', 'normal'];
  evaluator.useGroups = false;
  return evaluator;
}

/**
 * An operand as a brush: its geometry baked through its own local matrix (the boolean's
 * transform applies to the result), with outward winding kept under a mirror.
 */
function operandBrush(operand: Mesh): Brush {
  operand.updateMatrix();
  const geometry = operand.geometry.clone().applyMatrix4(operand.matrix);
  if (operand.matrix.determinant() < 0) flipWinding(geometry);
  geometry.clearGroups();
  const brush = new Brush(geometry);
  brush.updateMatrixWorld();
  return brush;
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

/**
 * The result geometry of `first` combined with `second`. The operands stay the caller's;
 * everything made on the way is freed whether the evaluation succeeds or fails.
 */
export function evaluateBoolean(
  evaluator: Evaluator,
  first: Mesh,
  second: Mesh,
  operation: BooleanOperation,
  label: string,
): BufferGeometry {
  const brushes: Brush[] = [];
  let output: Brush | undefined;
  try {
    brushes.push(operandBrush(first), operandBrush(second));
    output = evaluator.evaluate(brushes[0] as Brush, brushes[1] as Brush, csgOperations[operation]);
    const result = drawnTriangles(output.geometry);
    if (result.getAttribute('position').count === 0) {
      result.dispose();
      throw new Error(`Boolean '${label}' has an empty result`);
    }
    return result;
  } finally {
    for (const brush of output ? [...brushes, output] : brushes) {
      brush.disposeCacheData();
      disposeTree(brush);
    }
  }
}
