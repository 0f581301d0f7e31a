/**
 * The one vertex weld: positions that round to the same cell of a grid become one vertex.
 *
 * Each coordinate goes to the cell `Math.round(value / tolerance)` and the first vertex to reach
 * a cell keeps its coordinates. Cells live in a flat open-addressed hash over typed arrays, so
 * large meshes weld without a string or an object per vertex. (meshoptimizer's remap generators
 * only join bit-identical 32-bit positions, which is not a weld with a tolerance.)
 */

export interface WeldedPositions {
  /** Per input vertex: the number of its welded vertex, in order of first occurrence. */
  remap: Uint32Array;
  /** Three per welded vertex: the coordinates of the first input vertex in its cell. */
  positions: Float64Array;
  /** Welded vertices. */
  count: number;
}

const cellsPerWord = 4294967296;

/** Folds a whole number of any size into 32 bits; equal numbers (0 and -0 too) fold alike. */
function fold(cell: number): number {
  return (cell | 0) ^ ((cell / cellsPerWord) | 0);
}

/** Equal cells: numerically equal, and non-finite coordinates share one cell as their text would. */
function sameCell(a: number, b: number): boolean {
  return a === b || (a !== a && b !== b);
}

export function weldPositions(positions: Float32Array | Float64Array, tolerance: number): WeldedPositions {
  if (positions.length % 3 !== 0) throw new RangeError('Positions must come in threes.');
  if (!(tolerance > 0) || !Number.isFinite(tolerance)) throw new RangeError('The weld tolerance must be a positive number.');
  const vertices = positions.length / 3;
  let size = 16;
  while (size < vertices * 2) size *= 2;
  const mask = size - 1;
  const table = new Int32Array(size).fill(-1);
  const cells = new Float64Array(vertices * 3);
  const welded = new Float64Array(vertices * 3);
  const remap = new Uint32Array(vertices);
  let count = 0;
  for (let v = 0; v < vertices; v++) {
    const x = positions[3 * v] as number;
    const y = positions[3 * v + 1] as number;
    const z = positions[3 * v + 2] as number;
    const cx = Math.round(x / tolerance);
    const cy = Math.round(y / tolerance);
    const cz = Math.round(z / tolerance);
    let slot = (Math.imul(fold(cx), 0x9e3779b1) ^ Math.imul(fold(cy), 0x85ebca77) ^ Math.imul(fold(cz), 0xc2b2ae3d)) & mask;
    let index = table[slot] as number;
    while (index !== -1) {
      if (sameCell(cells[3 * index] as number, cx) && sameCell(cells[3 * index + 1] as number, cy) && sameCell(cells[3 * index + 2] as number, cz)) break;
      slot = (slot + 1) & mask;
      index = table[slot] as number;
    }
    if (index === -1) {
      index = count++;
      table[slot] = index;
      cells[3 * index] = cx;
      cells[3 * index + 1] = cy;
      cells[3 * index + 2] = cz;
      welded[3 * index] = x;
      welded[3 * index + 1] = y;
      welded[3 * index + 2] = z;
    }
    remap[v] = index;
  }
  return { remap, positions: welded.slice(0, count * 3), count };
}

/**
 * A weld tolerance that follows the model's own size: `fraction` of the diagonal of the box
 * around its finite vertices, so the same model welds alike in any unit. A model without
 * extent (empty, or one point) gets `fraction` itself; every tolerance welds it alike.
 */
export function weldTolerance(positions: Float32Array | Float64Array, fraction: number): number {
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i + 2 < positions.length; i += 3) {
    if (!Number.isFinite((positions[i] as number) + (positions[i + 1] as number) + (positions[i + 2] as number))) continue;
    for (let axis = 0; axis < 3; axis++) {
      const value = positions[i + axis] as number;
      if (value < (low[axis] as number)) low[axis] = value;
      if (value > (high[axis] as number)) high[axis] = value;
    }
  }
  let squared = 0;
  for (let axis = 0; axis < 3; axis++) {
    const extent = (high[axis] as number) - (low[axis] as number);
    if (extent > 0) squared += extent * extent;
  }
  const diagonal = Math.sqrt(squared);
  return diagonal > 0 && Number.isFinite(diagonal) ? diagonal * fraction : fraction;
}
