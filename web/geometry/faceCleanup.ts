/**
 * Zero-area and repeated triangles of a welded mesh. One rule serves print analysis and repair,
 * which weld at the print tolerance, and boolean results, which are held to the print check as
 * they are built.
 */
import { mixHash, tableSize } from './hashTable';

export const degenerateFace = 1;
export const duplicateFace = 2;

/** The squared length of (p1 − p0) × (p2 − p0) for the vertices numbered `i0`, `i1`, `i2` in `xyz`. */
export function doubledAreaSquared(xyz: Float64Array, i0: number, i1: number, i2: number): number {
  const x0 = xyz[3 * i0] as number;
  const y0 = xyz[3 * i0 + 1] as number;
  const z0 = xyz[3 * i0 + 2] as number;
  const ux = (xyz[3 * i1] as number) - x0;
  const uy = (xyz[3 * i1 + 1] as number) - y0;
  const uz = (xyz[3 * i1 + 2] as number) - z0;
  const vx = (xyz[3 * i2] as number) - x0;
  const vy = (xyz[3 * i2 + 1] as number) - y0;
  const vz = (xyz[3 * i2 + 2] as number) - z0;
  const nx = uy * vz - uz * vy;
  const ny = uz * vx - ux * vz;
  const nz = ux * vy - uy * vx;
  return nx * nx + ny * ny + nz * nz;
}

/**
 * Per face: `degenerateFace` when two of its corners are one vertex or the squared length of
 * (p1 − p0) × (p2 − p0) is at most `areaSquaredLimit`; `duplicateFace` when it repeats the vertex
 * triple of an earlier face that is not degenerate, in either direction; else 0.
 */
export function faceKinds(xyz: Float64Array, corners: Uint32Array, areaSquaredLimit: number): Uint8Array {
  const kinds = new Uint8Array(corners.length / 3);
  const table = new Int32Array(tableSize(kinds.length)).fill(-1);
  const mask = table.length - 1;
  for (let f = 0; f < kinds.length; f++) {
    const i0 = corners[3 * f] as number;
    const i1 = corners[3 * f + 1] as number;
    const i2 = corners[3 * f + 2] as number;
    if (i0 === i1 || i1 === i2 || i0 === i2 || doubledAreaSquared(xyz, i0, i1, i2) <= areaSquaredLimit) {
      kinds[f] = degenerateFace;
      continue;
    }
    const lo = Math.min(i0, i1, i2);
    const hi = Math.max(i0, i1, i2);
    const mid = i0 + i1 + i2 - lo - hi;
    let slot = mixHash(Math.imul(lo, 0x9e3779b1) ^ Math.imul(mid, 0x85ebca77) ^ Math.imul(hi, 0xc2b2ae3d)) & mask;
    for (;;) {
      const other = table[slot] as number;
      if (other === -1) {
        table[slot] = f;
        break;
      }
      const o0 = corners[3 * other] as number;
      const o1 = corners[3 * other + 1] as number;
      const o2 = corners[3 * other + 2] as number;
      const olo = Math.min(o0, o1, o2);
      const ohi = Math.max(o0, o1, o2);
      if (olo === lo && ohi === hi && o0 + o1 + o2 - olo - ohi === mid) {
        kinds[f] = duplicateFace;
        break;
      }
      slot = (slot + 1) & mask;
    }
  }
  return kinds;
}

/** The numbers of the faces that are neither degenerate nor duplicate, in order. */
export function keptFaces(kinds: Uint8Array): Uint32Array {
  let kept = 0;
  for (let f = 0; f < kinds.length; f++) if (kinds[f] === 0) kept++;
  const faces = new Uint32Array(kept);
  for (let f = 0, k = 0; f < kinds.length; f++) if (kinds[f] === 0) faces[k++] = f;
  return faces;
}
