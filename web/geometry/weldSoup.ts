/**
 * `weldPositions` of 32-bit positions with meshoptimizer doing the hashing, in two exact steps.
 * First its position remap joins the corners that repeat a position bit for bit (most of a
 * soup's corners). Then each distinct position's grid cell, a whole number per coordinate, is held
 * exactly as a 32-bit float (whenever it lies within ±2²⁴), so the same remap over the cells joins
 * precisely the positions that share a cell, each to the cell's first. Taking the distinct
 * positions in order of first occurrence keeps the numbering and the kept coordinates of the
 * typed-array weld. Cells beyond that range fall back to the typed-array weld. The simplifier
 * module must be ready.
 */
import { MeshoptSimplifier } from 'meshoptimizer';
import { weldPositions, type WeldedPositions } from './weld';

/** Whole numbers below this magnitude are exact as 32-bit floats. */
const exactLimit = 2 ** 24;

export function weldSoupPositions(positions: Float32Array, tolerance: number): WeldedPositions {
  // The typed-array weld refuses what it cannot weld with its own sentences.
  if (positions.length % 3 !== 0 || !(tolerance > 0)) return weldPositions(positions, tolerance);
  // Each corner's earliest corner at the same position, renumbered in place to the distinct
  // positions in order of first occurrence (an earlier corner is always renumbered first).
  const remap = MeshoptSimplifier.generatePositionRemap(positions, 3);
  const openers = new Uint32Array(remap.length);
  let distinct = 0;
  for (let v = 0; v < remap.length; v++) {
    const earliest = remap[v] as number;
    if (earliest === v) {
      openers[distinct] = v;
      remap[v] = distinct++;
    } else {
      remap[v] = remap[earliest] as number;
    }
  }
  const cells = new Float32Array(distinct * 3);
  for (let i = 0; i < cells.length; i++) {
    // + 0 turns −0 into 0, so both halves of the cell around zero compare alike.
    const cell = Math.round((positions[3 * (openers[(i / 3) | 0] as number) + (i % 3)] as number) / tolerance) + 0;
    if (!(Math.abs(cell) < exactLimit)) return weldPositions(positions, tolerance);
    cells[i] = cell;
  }
  const sameCell = MeshoptSimplifier.generatePositionRemap(cells, 3);
  const weldedOf = new Uint32Array(distinct);
  const kept = new Float64Array(distinct * 3);
  let count = 0;
  for (let d = 0; d < distinct; d++) {
    const earlier = sameCell[d] as number;
    if (earlier !== d) {
      weldedOf[d] = weldedOf[earlier] as number;
      continue;
    }
    const at = 3 * (openers[d] as number);
    kept[3 * count] = positions[at] as number;
    kept[3 * count + 1] = positions[at + 1] as number;
    kept[3 * count + 2] = positions[at + 2] as number;
    weldedOf[d] = count++;
  }
  for (let v = 0; v < remap.length; v++) remap[v] = weldedOf[remap[v] as number] as number;
  return { remap, positions: kept.slice(0, 3 * count), count };
}
