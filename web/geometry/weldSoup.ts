/**
 * `weldPositions` of a triangle soup of 32-bit positions within a share of its own size, with
 * meshoptimizer doing the hashing, in two exact steps. First its position remap joins the corners
 * that repeat a position bit for bit (most of a soup's corners), leaving each position once, in
 * order of first occurrence. The tolerance and the grid weld then work on those alone: they see
 * the same set of positions in the same order as a weld over every corner would. Each distinct
 * position's grid cell, a whole number per coordinate, is held exactly as a 32-bit float (whenever
 * it lies within ±2²⁴), so the same remap over the cells joins precisely the positions that share
 * a cell, each to the cell's first. Cells beyond that range fall back to the typed-array weld.
 * The simplifier module must be ready.
 */
import { MeshoptSimplifier } from 'meshoptimizer';
import { addFaceNormal, normalisedSums } from './vertexNormals';
import { cellOf, weldPositions, weldTolerance } from './weld';

/** Whole numbers below this magnitude are exact as 32-bit floats. */
const exactLimit = 2 ** 24;

export interface WeldedSoup {
  /** Per corner: the number of its welded vertex, in order of first occurrence. */
  remap: Uint32Array;
  /** Three per welded vertex: the coordinates of the first corner in its cell. */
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

/**
 * Each coordinate's grid cell as an exact 32-bit float, never −0 (so both halves of the cell
 * around zero share its bits); none when a cell lies beyond that range or the tolerance is no
 * positive number.
 */
function gridCells(positions: Float32Array, tolerance: number): Float32Array | undefined {
  if (!(tolerance > 0) || !Number.isFinite(tolerance)) return undefined;
  const cells = new Float32Array(positions.length);
  for (let i = 0; i < cells.length; i++) {
    const cell = cellOf(positions[i] as number, tolerance);
    if (!(Math.abs(cell) < exactLimit)) return undefined;
    cells[i] = cell;
  }
  return cells;
}

/**
 * Per distinct position: its welded vertex, in order of first occurrence; and the kept
 * coordinates, gathered in place at the front of `positions` (a cell's first position only ever
 * moves to an earlier place).
 */
function weldDistinct(positions: Float32Array, tolerance: number): { remap: Uint32Array; positions: Float32Array; count: number } {
  const cells = gridCells(positions, tolerance);
  if (!cells) {
    // The typed-array weld also refuses a tolerance it cannot weld with, in its own words.
    const welded = weldPositions(positions, tolerance);
    return { remap: welded.remap, positions: Float32Array.from(welded.positions), count: welded.count };
  }
  // Each position's earliest position in the same cell, renumbered in place (an earlier one
  // is always renumbered first).
  const remap = MeshoptSimplifier.generatePositionRemap(cells, 3);
  let count = 0;
  for (let d = 0; d < remap.length; d++) {
    const earliest = remap[d] as number;
    if (earliest !== d) {
      remap[d] = remap[earliest] as number;
      continue;
    }
    positions[3 * count] = positions[3 * d] as number;
    positions[3 * count + 1] = positions[3 * d + 1] as number;
    positions[3 * count + 2] = positions[3 * d + 2] as number;
    remap[d] = count++;
  }
  return { remap, positions: positions.subarray(0, 3 * count), count };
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

function weldDistinctPositions(positions: Float32Array, fraction: number): DistinctWeld {
  if (positions.length % 3 !== 0) throw new RangeError('Positions must come in threes.');
  // Each corner's earliest corner at the same position.
  const remap = MeshoptSimplifier.generatePositionRemap(positions, 3);
  const distinct = firstPositions(positions, remap);
  const welded = weldDistinct(distinct, weldTolerance(distinct, fraction));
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

/**
 * `weldPositions(positions, weldTolerance(positions, fraction))`, the kept coordinates as the
 * 32-bit floats they were.
 */
export function weldSoupPositions(positions: Float32Array, fraction: number): WeldedSoup {
  const { remap, distinct, positions: kept, count } = weldDistinctPositions(positions, fraction);
  renumberCorners(remap, distinct, 0, remap.length, 0);
  return { remap, positions: kept, count };
}

/**
 * `weldSoupPositions` with the welded mesh's `vertexNormals`, each triangle's normal added as
 * soon as its corners are numbered: the corners are read once for both.
 */
export function weldSoupWithNormals(positions: Float32Array, fraction: number): WeldedSoup & { normals: Float32Array } {
  const { remap, distinct, positions: kept, count } = weldDistinctPositions(positions, fraction);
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
