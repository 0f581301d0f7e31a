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
import { weldPositions, weldTolerance } from './weld';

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

/** Each bit-identical position once, in order of first occurrence, and each corner's number. */
function distinctPositions(positions: Float32Array): { remap: Uint32Array; positions: Float32Array } {
  // Each corner's earliest corner at the same position, renumbered in place (an earlier corner
  // is always renumbered first).
  const remap = MeshoptSimplifier.generatePositionRemap(positions, 3);
  const distinct = new Float32Array(positions.length);
  let count = 0;
  for (let v = 0; v < remap.length; v++) {
    const earliest = remap[v] as number;
    if (earliest === v) {
      distinct[3 * count] = positions[3 * v] as number;
      distinct[3 * count + 1] = positions[3 * v + 1] as number;
      distinct[3 * count + 2] = positions[3 * v + 2] as number;
      remap[v] = count++;
    } else {
      remap[v] = remap[earliest] as number;
    }
  }
  return { remap, positions: distinct.subarray(0, 3 * count) };
}

/** Per distinct position: its welded vertex; and the kept coordinates. */
function weldDistinct(positions: Float32Array, tolerance: number): { remap: Uint32Array; positions: Float32Array; count: number } {
  const cells = new Float32Array(positions.length);
  // The typed-array weld also refuses a tolerance it cannot weld with, in its own words.
  let exact = tolerance > 0 && Number.isFinite(tolerance);
  for (let i = 0; exact && i < cells.length; i++) {
    // + 0 turns −0 into 0, so both halves of the cell around zero compare alike.
    const cell = Math.round((positions[i] as number) / tolerance) + 0;
    exact = Math.abs(cell) < exactLimit;
    cells[i] = cell;
  }
  if (!exact) {
    const welded = weldPositions(positions, tolerance);
    return { remap: welded.remap, positions: Float32Array.from(welded.positions), count: welded.count };
  }
  const remap = MeshoptSimplifier.generatePositionRemap(cells, 3);
  const kept = new Float32Array(positions.length);
  let count = 0;
  for (let d = 0; d < remap.length; d++) {
    const earlier = remap[d] as number;
    if (earlier !== d) {
      remap[d] = remap[earlier] as number;
      continue;
    }
    kept[3 * count] = positions[3 * d] as number;
    kept[3 * count + 1] = positions[3 * d + 1] as number;
    kept[3 * count + 2] = positions[3 * d + 2] as number;
    remap[d] = count++;
  }
  return { remap, positions: kept.slice(0, 3 * count), count };
}

/**
 * `weldPositions(positions, weldTolerance(positions, fraction))`, the kept coordinates as the
 * 32-bit floats they were.
 */
export function weldSoupPositions(positions: Float32Array, fraction: number): WeldedSoup {
  if (positions.length % 3 !== 0) throw new RangeError('Positions must come in threes.');
  const distinct = distinctPositions(positions);
  const welded = weldDistinct(distinct.positions, weldTolerance(distinct.positions, fraction));
  const { remap } = distinct;
  for (let v = 0; v < remap.length; v++) remap[v] = welded.remap[remap[v] as number] as number;
  return { remap, positions: welded.positions, count: welded.count };
}
