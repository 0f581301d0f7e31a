/**
 * The edges of a triangle mesh over welded vertices, each with the faces that use it and the
 * way each runs it: what print analysis reads open, non-manifold and misturned edges from, and
 * what tells whether a boolean's result is closed. Everything lives in typed arrays, so a large
 * mesh costs no object per edge.
 */
import { degenerateFace } from './faceCleanup';
import { mixHash, tableSize } from './hashTable';

/**
 * Edges keyed by the unordered vertex pair, in order of first use: edge e joins `a[e]` (the
 * lower vertex) and `b[e]`; its uses, in order of addition, are `face[u]` and `forward[u]` (1
 * when the face runs from `a` to `b`) for u from `first[e]` to `first[e + 1] − 1`.
 */
export interface Edges {
  readonly length: number;
  readonly a: Uint32Array;
  readonly b: Uint32Array;
  readonly first: Uint32Array;
  readonly face: Uint32Array;
  readonly forward: Uint8Array;
}

/**
 * Numbers the edges of the non-degenerate faces in order of first use: per face corner k, the
 * edge from corner k to corner k + 1 goes to `cornerEdge` (−1 on a degenerate face), its vertices
 * to `a` and `b`, and its use to the count `uses[edge + 1]`. Returns the number of edges.
 */
function numberEdges(corners: Uint32Array, kinds: Uint8Array, cornerEdge: Int32Array, a: Uint32Array, b: Uint32Array, uses: Uint32Array): number {
  const table = new Int32Array(tableSize(corners.length)).fill(-1);
  const mask = table.length - 1;
  let count = 0;
  for (let c = 0; c < corners.length; c++) {
    if (kinds[(c / 3) | 0] === degenerateFace) continue;
    const from = corners[c] as number;
    const to = corners[c % 3 === 2 ? c - 2 : c + 1] as number;
    const low = from < to ? from : to;
    const high = from < to ? to : from;
    let slot = mixHash(Math.imul(low, 0x9e3779b1) ^ Math.imul(high, 0x85ebca77)) & mask;
    let edge = table[slot] as number;
    while (edge !== -1 && (a[edge] !== low || b[edge] !== high)) {
      slot = (slot + 1) & mask;
      edge = table[slot] as number;
    }
    if (edge === -1) {
      edge = count++;
      table[slot] = edge;
      a[edge] = low;
      b[edge] = high;
    }
    cornerEdge[c] = edge;
    uses[edge + 1] = (uses[edge + 1] as number) + 1;
  }
  return count;
}

/** Running sums: `counts[i]` becomes the sum of the counts before it (counts[0] stays 0). */
export function accumulate(counts: Uint32Array, length: number): void {
  for (let i = 1; i <= length; i++) counts[i] = (counts[i] as number) + (counts[i - 1] as number);
}

/** Lists each edge's uses in order of addition (face order, then corner order). */
function listUses(corners: Uint32Array, cornerEdge: Int32Array, a: Uint32Array, fill: Uint32Array, face: Uint32Array, forward: Uint8Array): void {
  for (let c = 0; c < corners.length; c++) {
    const edge = cornerEdge[c] as number;
    if (edge === -1) continue;
    const at = fill[edge] as number;
    fill[edge] = at + 1;
    face[at] = (c / 3) | 0;
    forward[at] = (corners[c] as number) === a[edge] ? 1 : 0;
  }
}

/** The edge table of the non-degenerate faces. */
export function edgeTable(corners: Uint32Array, kinds: Uint8Array): Edges {
  const a = new Uint32Array(corners.length);
  const b = new Uint32Array(corners.length);
  const uses = new Uint32Array(corners.length + 1);
  const cornerEdge = new Int32Array(corners.length).fill(-1);
  const length = numberEdges(corners, kinds, cornerEdge, a, b, uses);
  accumulate(uses, length);
  const first = uses.slice(0, length + 1);
  const useCount = first[length] as number;
  const face = new Uint32Array(useCount);
  const forward = new Uint8Array(useCount);
  listUses(corners, cornerEdge, a, uses, face, forward);
  return { length, a: a.slice(0, length), b: b.slice(0, length), first, face, forward };
}

