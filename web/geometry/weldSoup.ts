/**
 * The weld of a triangle soup of 32-bit positions before reduction, in two steps. First
 * meshoptimizer's position remap joins the corners that repeat a position bit for bit (most of a
 * soup's corners), leaving each position once, in order of first occurrence. The weld by distance
 * then joins those that lie within float noise of each other (see `WeldReach`). The simplifier
 * module must be ready.
 */
import { MeshoptSimplifier } from 'meshoptimizer';
import { addFaceNormal, normalisedSums } from './vertexNormals';
import { weldTolerance } from './weld';
import { weldByDistance } from './weldByDistance';

/**
 * How far apart two copies of a corner may lie and still be one corner: `floatSteps` steps of a
 * 32-bit float at the model's largest coordinate, or `fraction` of its bounding-box diagonal when
 * that is more. The step is what rounding puts between copies of a corner that were worked out
 * apart, and it grows with the distance from the origin, so a model placed away from the origin
 * needs it; the share of the diagonal keeps the weld following the model's size near the origin.
 */
export interface WeldReach {
  floatSteps: number;
  fraction: number;
}

/**
 * A 32-bit float's step at a value of magnitude c lies between c × 2⁻²⁴ and c × 2⁻²³: this bound,
 * taken as the step, grows smoothly with c, so the same model welds alike in metres and in
 * millimetres, where the true step jumps at powers of two.
 */
const float32StepShare = 2 ** -23;

/** The weld distance of `reach` for these positions. */
export function weldDistance(positions: Float32Array, reach: WeldReach): number {
  let largest = 0;
  for (let i = 0; i < positions.length; i++) {
    const magnitude = Math.abs(positions[i] as number);
    // Comparisons with NaN fail, so non-finite coordinates are left out, as the diagonal leaves them.
    if (magnitude > largest && magnitude < Infinity) largest = magnitude;
  }
  return Math.max(reach.floatSteps * float32StepShare * largest, weldTolerance(positions, reach.fraction));
}

export interface WeldedSoup {
  /** Per corner: the number of its welded vertex, in order of first occurrence. */
  remap: Uint32Array;
  /** Three per welded vertex: the coordinates of the first corner that opened it. */
  positions: Float32Array;
  /** Welded vertices. */
  count: number;
}

/** Each bit-identical position once, in order of first occurrence. */
function firstPositions(positions: Float32Array, earliest: Uint32Array): Float32Array {
  let firsts = 0;
  for (let v = 0; v < earliest.length; v++) if (earliest[v] === v) firsts++;
  const distinct = new Float32Array(3 * firsts);
  for (let v = 0, d = 0; d < firsts; v++) {
    if (earliest[v] !== v) continue;
    distinct[3 * d] = positions[3 * v] as number;
    distinct[3 * d + 1] = positions[3 * v + 1] as number;
    distinct[3 * d + 2] = positions[3 * v + 2] as number;
    d++;
  }
  return distinct;
}

/** The weld before the corners are numbered. */
interface DistinctWeld {
  /** Per corner: its earliest corner at the same position, to be renumbered in place. */
  remap: Uint32Array;
  /** Per distinct position, in order of first occurrence: its welded vertex. */
  distinct: Uint32Array;
  positions: Float32Array;
  count: number;
}

function weldDistinctPositions(positions: Float32Array, reach: WeldReach): DistinctWeld {
  if (positions.length % 3 !== 0) throw new RangeError('Positions must come in threes.');
  // Each corner's earliest corner at the same position.
  const remap = MeshoptSimplifier.generatePositionRemap(positions, 3);
  const distinct = firstPositions(positions, remap);
  const welded = weldByDistance(distinct, weldDistance(distinct, reach));
  return { remap, distinct: welded.remap, positions: welded.positions, count: welded.count };
}

/**
 * Gives corners `from` to `to` their welded vertex in `remap`; returns how many distinct
 * positions the corners have met by then. The distinct positions were numbered in the order the
 * corners meet them, and an earlier corner is always renumbered first.
 */
function renumberCorners(remap: Uint32Array, distinct: Uint32Array, from: number, to: number, met: number): number {
  for (let v = from; v < to; v++) {
    const earliest = remap[v] as number;
    remap[v] = earliest === v ? (distinct[met++] as number) : (remap[earliest] as number);
  }
  return met;
}

/** The corners welded within the distance of `reach`, each to the earliest position kept within it. */
export function weldSoupPositions(positions: Float32Array, reach: WeldReach): WeldedSoup {
  const { remap, distinct, positions: kept, count } = weldDistinctPositions(positions, reach);
  renumberCorners(remap, distinct, 0, remap.length, 0);
  return { remap, positions: kept, count };
}

/**
 * `weldSoupPositions` with the welded mesh's `vertexNormals`, each triangle's normal added as
 * soon as its corners are numbered: the corners are read once for both.
 */
export function weldSoupWithNormals(positions: Float32Array, reach: WeldReach): WeldedSoup & { normals: Float32Array } {
  const { remap, distinct, positions: kept, count } = weldDistinctPositions(positions, reach);
  const sums = new Float64Array(kept.length);
  const triangleCorners = remap.length - (remap.length % 3);
  let met = 0;
  for (let v = 0; v < triangleCorners; v += 3) {
    met = renumberCorners(remap, distinct, v, v + 3, met);
    addFaceNormal(sums, kept, 3 * (remap[v] as number), 3 * (remap[v + 1] as number), 3 * (remap[v + 2] as number));
  }
  renumberCorners(remap, distinct, triangleCorners, remap.length, met);
  return { remap, positions: kept, count, normals: normalisedSums(sums) };
}
