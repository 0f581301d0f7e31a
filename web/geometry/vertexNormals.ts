/**
 * Smooth normals of an indexed mesh: per vertex, the normalised sum of its faces' area-weighted
 * normals (what three.js computes), summed in 64-bit floats face by face in index order.
 */

/**
 * Adds the area-weighted normal of the face with corners at `a`, `b` and `c` (each three times
 * a vertex number) to the sums of those three vertices.
 */
export function addFaceNormal(sums: Float64Array, positions: Float32Array, a: number, b: number, c: number): void {
  const bx = positions[b] as number;
  const by = positions[b + 1] as number;
  const bz = positions[b + 2] as number;
  const cbx = (positions[c] as number) - bx;
  const cby = (positions[c + 1] as number) - by;
  const cbz = (positions[c + 2] as number) - bz;
  const abx = (positions[a] as number) - bx;
  const aby = (positions[a + 1] as number) - by;
  const abz = (positions[a + 2] as number) - bz;
  const nx = cby * abz - cbz * aby;
  const ny = cbz * abx - cbx * abz;
  const nz = cbx * aby - cby * abx;
  sums[a] = (sums[a] as number) + nx;
  sums[a + 1] = (sums[a + 1] as number) + ny;
  sums[a + 2] = (sums[a + 2] as number) + nz;
  sums[b] = (sums[b] as number) + nx;
  sums[b + 1] = (sums[b + 1] as number) + ny;
  sums[b + 2] = (sums[b + 2] as number) + nz;
  sums[c] = (sums[c] as number) + nx;
  sums[c + 1] = (sums[c + 1] as number) + ny;
  sums[c + 2] = (sums[c + 2] as number) + nz;
}

/** Each vertex's summed normal at unit length; a vertex without area keeps its zero sum. */
export function normalisedSums(sums: Float64Array): Float32Array {
  const normals = new Float32Array(sums.length);
  for (let v = 0; v < sums.length; v += 3) {
    const x = sums[v] as number;
    const y = sums[v + 1] as number;
    const z = sums[v + 2] as number;
    const length = Math.sqrt(x * x + y * y + z * z) || 1;
    normals[v] = x / length;
    normals[v + 1] = y / length;
    normals[v + 2] = z / length;
  }
  return normals;
}

export function vertexNormals(positions: Float32Array, indices: Uint32Array): Float32Array {
  const sums = new Float64Array(positions.length);
  for (let i = 0; i < indices.length; i += 3) {
    addFaceNormal(sums, positions, 3 * (indices[i] as number), 3 * (indices[i + 1] as number), 3 * (indices[i + 2] as number));
  }
  return normalisedSums(sums);
}
