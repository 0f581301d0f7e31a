/**
 * A weld by distance: a point joins the earliest kept point that lies within the weld distance
 * on every axis, or is kept itself. Unlike a grid weld, two points a hair apart never end up
 * apart because a cell boundary runs between them, and two points farther apart than the
 * distance never end up together because they share a cell.
 *
 * The distance is measured per axis (the largest of the three coordinate differences): rounding
 * moves each coordinate on its own by up to a step, so the noise a weld must absorb fills a cube,
 * as far along a diagonal as along an axis; a cube is also what a grid of cells searches.
 *
 * A point joins kept points only, never a point that itself joined one, so a run of points each
 * within the distance of the next cannot drag a weld along it: the third of three points spaced
 * at the distance stays apart from the first. Of several kept points within reach it joins the
 * earliest, which depends only on which lie within reach, not on how near each is, so a model
 * welds alike in any unit.
 *
 * Kept points are filed in a hash of cells several distances wide. The kept points within the
 * distance of a point lie in the cells that its own window, the distance either side of it,
 * overlaps: at most two along each axis, so each point looks in at most 8 cells, once. Kept
 * points lie more than the distance apart, so a cell never files more than 4³ of them and the
 * weld stays linear in the points.
 */
import { mixHash, tableSize } from './hashTable';

/**
 * Cells are this many weld distances wide: a point's window falls in one cell along an axis half
 * the time, so it looks in about 3.4 cells rather than 8. Wider cells look in fewer, but file
 * more kept points each where a mesh is as dense as the distance: measured on 75,000 points,
 * 4 is nearly as quick as 8 on a real surface and four times as quick on a lattice spaced at the
 * distance.
 */
const cellWidths = 4;

export interface WeldedPoints {
  /** Per point: the number of its kept point, in order of first occurrence. */
  remap: Uint32Array;
  /** Three per kept point: its coordinates. */
  positions: Float32Array;
  /** Kept points. */
  count: number;
}

/** Hash of a cell's three whole-number coordinates, spread over the table's low bits. */
function cellHash(x: number, y: number, z: number): number {
  return mixHash(Math.imul(x, 73856093) ^ Math.imul(y, 19349663) ^ Math.imul(z, 83492791));
}

/**
 * Welds `points` (three coordinates each) within `distance`; the kept points' coordinates are
 * gathered in place at the front of `points` (a kept point only ever moves to an earlier place,
 * over a point already welded) and returned as a view of them.
 */
export function weldByDistance(points: Float32Array, distance: number): WeldedPoints {
  if (points.length % 3 !== 0) throw new RangeError('Positions must come in threes.');
  if (!(distance > 0) || !Number.isFinite(distance)) throw new RangeError('The weld distance must be a positive number.');
  const total = points.length / 3;
  const remap = new Uint32Array(total);
  const table = new Int32Array(tableSize(total)).fill(-1);
  const mask = table.length - 1;
  const perCell = 1 / (cellWidths * distance);
  let count = 0;
  for (let p = 0; p < total; p++) {
    const x = points[3 * p] as number;
    const y = points[3 * p + 1] as number;
    const z = points[3 * p + 2] as number;
    // The cells the window from the point less the distance to the point plus it overlaps: one
    // or two along each axis.
    const lowX = Math.floor((x - distance) * perCell);
    const lowY = Math.floor((y - distance) * perCell);
    const lowZ = Math.floor((z - distance) * perCell);
    const highX = Math.floor((x + distance) * perCell);
    const highY = Math.floor((y + distance) * perCell);
    const highZ = Math.floor((z + distance) * perCell);
    let joined = count;
    for (let cellX = lowX; cellX <= highX; cellX++) {
      for (let cellY = lowY; cellY <= highY; cellY++) {
        for (let cellZ = lowZ; cellZ <= highZ; cellZ++) {
          let slot = cellHash(cellX, cellY, cellZ) & mask;
          // Every kept point in the probe run is measured, whichever cell it was filed under.
          for (let kept = table[slot] as number; kept !== -1; kept = table[slot] as number) {
            if (
              kept < joined &&
              Math.abs((points[3 * kept] as number) - x) <= distance &&
              Math.abs((points[3 * kept + 1] as number) - y) <= distance &&
              Math.abs((points[3 * kept + 2] as number) - z) <= distance
            ) {
              joined = kept;
            }
            slot = (slot + 1) & mask;
          }
        }
      }
    }
    if (joined === count) {
      points[3 * count] = x;
      points[3 * count + 1] = y;
      points[3 * count + 2] = z;
      let slot = cellHash(Math.floor(x * perCell), Math.floor(y * perCell), Math.floor(z * perCell)) & mask;
      while (table[slot] !== -1) slot = (slot + 1) & mask;
      table[slot] = count++;
    }
    remap[p] = joined;
  }
  return { remap, positions: points.subarray(0, 3 * count), count };
}
