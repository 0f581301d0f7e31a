/**
 * The one vertex weld: positions that round to the same cell of a grid become one vertex.
 *
 * Each coordinate goes to the cell `Math.round(value / tolerance)` and the first vertex to reach
 * a cell keeps its coordinates. Cells live in a flat open-addressed hash over typed arrays, so
 * large meshes weld without a string or an object per vertex. meshoptimizer's remap joins only
 * bit-identical 32-bit positions, so it is no weld with a tolerance by itself; `weldSoupPositions`
 * builds this same weld on it where the simplifier is loaded anyway.
 */

export interface WeldedPositions {
  /** Per input vertex: the number of its welded vertex, in order of first occurrence. */
  remap: Uint32Array;
  /** Three per welded vertex: the coordinates of the first input vertex in its cell. */
  positions: Float64Array;
  /** Welded vertices. */
  count: number;
}

/**
 * The grid cell of a coordinate: `Math.round(value / tolerance)`, except that −0 comes out as 0.
 * Rounded through `Math.floor`, one instruction, where `Math.round` measured ten times as slow
 * in Node 20's engine; `scaled - whole` is exact (or, between −1 and 0, on the right side of one
 * half), so ties go up as `Math.round`'s do, and NaN and infinities pass through. The comparison
 * is added as a number rather than branched on: half the coordinates of a real model go each
 * way, which no branch predictor guesses.
 */
export function cellOf(value: number, tolerance: number): number {
  const scaled = value / tolerance;
  const whole = Math.floor(scaled);
  return whole + Number(scaled - whole >= 0.5);
}

/** Multiplying by this divides by 2³² exactly. */
const perWord = 2 ** -32;

/** Folds a whole number of any size into 32 bits; equal numbers (0 and -0 too) fold alike. */
function fold(cell: number): number {
  return (cell | 0) ^ ((cell * perWord) | 0);
}

/**
 * Hash of three 32-bit words for a table indexed by its low bits. Each word's high bits are
 * folded into its low ones before the multiplications: coordinates that differ only there (float
 * bits, cells far apart) would otherwise crowd into runs of neighbouring slots.
 */
function hashWords(x: number, y: number, z: number): number {
  return Math.imul(x ^ (x >>> 17), 73856093) ^ Math.imul(y ^ (y >>> 17), 19349663) ^ Math.imul(z ^ (z >>> 17), 83492791);
}

function cellHash(cx: number, cy: number, cz: number): number {
  return hashWords(fold(cx), fold(cy), fold(cz));
}

/** Equal cells: numerically equal, and non-finite coordinates share one cell as their text would. */
function sameCell(a: number, b: number): boolean {
  return a === b || (a !== a && b !== b);
}

/**
 * The weld's state: kept coordinates (x, y, z of each cell's first vertex) and an open-addressed
 * table of kept numbers by cell, at most half full. Both grow as cells open, so a soup that
 * repeats each vertex six times never holds room for all its corners.
 */
interface Cells {
  xyz: Float64Array;
  table: Int32Array;
  count: number;
}

function emptyTable(size: number): Int32Array {
  return new Int32Array(size).fill(-1);
}

/** Doubles the table and files every kept vertex again. */
function grow(cells: Cells, tolerance: number): void {
  const table = emptyTable(cells.table.length * 2);
  const mask = table.length - 1;
  const { xyz } = cells;
  for (let index = 0; index < cells.count; index++) {
    const cx = cellOf(xyz[3 * index] as number, tolerance);
    const cy = cellOf(xyz[3 * index + 1] as number, tolerance);
    const cz = cellOf(xyz[3 * index + 2] as number, tolerance);
    let slot = cellHash(cx, cy, cz) & mask;
    while (table[slot] !== -1) slot = (slot + 1) & mask;
    table[slot] = index;
  }
  cells.table = table;
  const wider = new Float64Array(keptRoom(table.length));
  wider.set(cells.xyz);
  cells.xyz = wider;
}

/** Coordinates a table of `size` slots may need: it grows once more than half full. */
function keptRoom(size: number): number {
  return (size / 2 + 1) * 3;
}

/**
 * Welds every vertex: `remap` gets its welded number. Apart from `weldPositions` so that the
 * engine optimises the loop on its own, not the function around it.
 */
function weldInto(positions: Float32Array | Float64Array, tolerance: number, cells: Cells, remap: Uint32Array): void {
  let { xyz, table } = cells;
  let mask = table.length - 1;
  let count = 0;
  for (let v = 0; v < remap.length; v++) {
    const x = positions[3 * v] as number;
    const y = positions[3 * v + 1] as number;
    const z = positions[3 * v + 2] as number;
    const cx = cellOf(x, tolerance);
    const cy = cellOf(y, tolerance);
    const cz = cellOf(z, tolerance);
    let slot = cellHash(cx, cy, cz) & mask;
    let index = table[slot] as number;
    while (index !== -1) {
      // A kept vertex's cell: the same point's, or worked out again.
      const px = xyz[3 * index] as number;
      const py = xyz[3 * index + 1] as number;
      const pz = xyz[3 * index + 2] as number;
      if (px === x && py === y && pz === z) break;
      if (sameCell(cellOf(px, tolerance), cx) && sameCell(cellOf(py, tolerance), cy) && sameCell(cellOf(pz, tolerance), cz)) break;
      slot = (slot + 1) & mask;
      index = table[slot] as number;
    }
    if (index === -1) {
      index = count++;
      xyz[3 * index] = x;
      xyz[3 * index + 1] = y;
      xyz[3 * index + 2] = z;
      table[slot] = index;
      if (count * 2 > table.length) {
        cells.count = count;
        grow(cells, tolerance);
        ({ xyz, table } = cells);
        mask = table.length - 1;
      }
    }
    remap[v] = index;
  }
  cells.count = count;
}

export function weldPositions(positions: Float32Array | Float64Array, tolerance: number): WeldedPositions {
  if (positions.length % 3 !== 0) throw new RangeError('Positions must come in threes.');
  if (!(tolerance > 0) || !Number.isFinite(tolerance)) throw new RangeError('The weld tolerance must be a positive number.');
  const vertices = positions.length / 3;
  // Room for a soup's share of distinct vertices at first.
  let size = 16;
  while (size < vertices / 2) size *= 2;
  const cells: Cells = { xyz: new Float64Array(keptRoom(size)), table: emptyTable(size), count: 0 };
  const remap = new Uint32Array(vertices);
  weldInto(positions, tolerance, cells, remap);
  return { remap, positions: cells.xyz.slice(0, cells.count * 3), count: cells.count };
}

/** A per-vertex attribute: `size` numbers per vertex. */
export interface VertexAttribute {
  values: Float32Array;
  size: number;
}

export interface WeldedVertices {
  /** Per input vertex: the number of its welded vertex, in order of first occurrence. */
  remap: Uint32Array;
  /** Per welded vertex: the input vertex that opened it. */
  first: Uint32Array;
  count: number;
}

function attributesMatch(attributes: readonly VertexAttribute[], v: number, w: number, tolerance: number): boolean {
  for (const { values, size } of attributes) {
    for (let c = 0; c < size; c++) {
      if (!sameCell(cellOf(values[v * size + c] as number, tolerance), cellOf(values[w * size + c] as number, tolerance))) return false;
    }
  }
  return true;
}

/**
 * Refines a weld by other attributes: input vertices stay joined only when `remap` (numbered in
 * order of first occurrence, as `weldPositions` numbers) joins them and every component of every
 * attribute falls in the same cell of size `tolerance`, so texture and colour seams stay apart
 * where the positions meet.
 */
export function weldAttributes(remap: Uint32Array, attributes: readonly VertexAttribute[], tolerance: number): WeldedVertices {
  if (!(tolerance > 0) || !Number.isFinite(tolerance)) throw new RangeError('The weld tolerance must be a positive number.');
  let size = 16;
  while (size < remap.length * 2) size *= 2;
  const mask = size - 1;
  const table = new Int32Array(size).fill(-1);
  const refined = new Uint32Array(remap.length);
  const first = new Uint32Array(remap.length);
  let count = 0;
  for (let v = 0; v < remap.length; v++) {
    const joined = remap[v] as number;
    let hash = Math.imul(joined, 0x9e3779b1);
    for (const { values, size: width } of attributes) {
      for (let c = 0; c < width; c++) hash = Math.imul(hash ^ fold(cellOf(values[v * width + c] as number, tolerance)), 0x85ebca77);
    }
    let slot = (hash ^ (hash >>> 16)) & mask;
    let index = table[slot] as number;
    while (index !== -1) {
      const other = first[index] as number;
      if (remap[other] === joined && attributesMatch(attributes, v, other, tolerance)) break;
      slot = (slot + 1) & mask;
      index = table[slot] as number;
    }
    if (index === -1) {
      index = count++;
      table[slot] = index;
      first[index] = v;
    }
    refined[v] = index;
  }
  return { remap: refined, first: first.slice(0, count), count };
}

/**
 * A weld tolerance that follows the model's own size: `fraction` of the diagonal of the box
 * around its finite vertices, so the same model welds alike in any unit. A model without
 * extent (empty, or one point) gets `fraction` itself; every tolerance welds it alike.
 */
export function weldTolerance(positions: Float32Array | Float64Array, fraction: number): number {
  // Six bounds in locals: the engine keeps them in registers, where arrays of three cost a load
  // and a store per coordinate.
  let lowX = Infinity;
  let lowY = Infinity;
  let lowZ = Infinity;
  let highX = -Infinity;
  let highY = -Infinity;
  let highZ = -Infinity;
  for (let i = 0; i + 2 < positions.length; i += 3) {
    const x = positions[i] as number;
    const y = positions[i + 1] as number;
    const z = positions[i + 2] as number;
    if (!Number.isFinite(x + y + z)) continue;
    if (x < lowX) lowX = x;
    if (x > highX) highX = x;
    if (y < lowY) lowY = y;
    if (y > highY) highY = y;
    if (z < lowZ) lowZ = z;
    if (z > highZ) highZ = z;
  }
  const diagonal = Math.sqrt(squaredExtent(lowX, highX) + squaredExtent(lowY, highY) + squaredExtent(lowZ, highZ));
  return diagonal > 0 && Number.isFinite(diagonal) ? diagonal * fraction : fraction;
}

/** The square of a box's extent along one axis; none for an axis without extent. */
function squaredExtent(low: number, high: number): number {
  const extent = high - low;
  return extent > 0 ? extent * extent : 0;
}
