/**
 * Welding of a millimetre triangle soup into an indexed mesh, and what its edges tell: open,
 * non-manifold and inconsistently wound edges, shells, their orientation and signed volumes.
 * Everything per vertex, face and edge lives in typed arrays, so a large part costs no object
 * per element.
 */
import { weldPositions } from '../geometry/weld';

export type Vertex = [number, number, number];
export type Face = [number, number, number];

/** Welded vertices: `length` of them, with x, y, z each in `xyz`. */
export interface Vertices {
  readonly length: number;
  readonly xyz: Float64Array;
}

/** Triangles: `length` of them, with three vertex numbers each in `corners`. */
export interface Faces {
  readonly length: number;
  readonly corners: Uint32Array;
}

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

export interface MeshTopology {
  vertices: Vertices;
  faces: Faces;
  edges: Edges;
  degenerate: Set<number>;
  duplicates: Set<number>;
  /** Per shell, its faces in visiting order. */
  shells: Uint32Array[];
  component: number[];
  parity: number[];
  conflicts: Set<number>;
  closed: boolean[];
  consistent: boolean[];
  volume: number[];
  open: number;
  nonManifold: number;
  winding: number;
  lines: number[];
}

/** Overlay edges per part: 2,000 edges of six numbers. */
export const maxLineNumbers = 12_000;
const degenerateAreaSquared = 1e-20;

/** An open-addressed table size for `entries` keys: a power of two, at most half full. */
function tableSize(entries: number): number {
  let size = 16;
  while (size < entries * 2) size *= 2;
  return size;
}

function mix(h: number): number {
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  return h ^ (h >>> 15);
}

export function faceList(corners: Uint32Array): Faces {
  return { length: corners.length / 3, corners };
}

/** Zero-area faces, repeated faces, and the edge table of the others. */
function classifyFaces(xyz: Float64Array, corners: Uint32Array) {
  const faceCount = corners.length / 3;
  const degenerate = new Set<number>();
  const duplicates = new Set<number>();
  const faceTable = new Int32Array(tableSize(faceCount)).fill(-1);
  const faceMask = faceTable.length - 1;
  const edgeTable = new Int32Array(tableSize(corners.length)).fill(-1);
  const edgeMask = edgeTable.length - 1;
  const edgeA = new Uint32Array(corners.length);
  const edgeB = new Uint32Array(corners.length);
  const uses = new Uint32Array(corners.length + 1);
  // Per face corner k: the edge from corner k to corner k + 1, or −1 on a degenerate face.
  const cornerEdge = new Int32Array(corners.length).fill(-1);
  let edgeCount = 0;

  for (let f = 0; f < faceCount; f++) {
    const i0 = corners[3 * f] as number;
    const i1 = corners[3 * f + 1] as number;
    const i2 = corners[3 * f + 2] as number;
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
    if (i0 === i1 || i1 === i2 || i0 === i2 || nx * nx + ny * ny + nz * nz <= degenerateAreaSquared) {
      degenerate.add(f);
      continue;
    }

    // A face repeats an earlier one when their sorted vertex triples agree.
    const lo = Math.min(i0, i1, i2);
    const hi = Math.max(i0, i1, i2);
    const mid = i0 + i1 + i2 - lo - hi;
    let slot = mix(Math.imul(lo, 0x9e3779b1) ^ Math.imul(mid, 0x85ebca77) ^ Math.imul(hi, 0xc2b2ae3d)) & faceMask;
    for (;;) {
      const other = faceTable[slot] as number;
      if (other === -1) {
        faceTable[slot] = f;
        break;
      }
      const o0 = corners[3 * other] as number;
      const o1 = corners[3 * other + 1] as number;
      const o2 = corners[3 * other + 2] as number;
      const olo = Math.min(o0, o1, o2);
      const ohi = Math.max(o0, o1, o2);
      if (olo === lo && ohi === hi && o0 + o1 + o2 - olo - ohi === mid) {
        duplicates.add(f);
        break;
      }
      slot = (slot + 1) & faceMask;
    }

    for (let k = 0; k < 3; k++) {
      const from = corners[3 * f + k] as number;
      const to = corners[3 * f + ((k + 1) % 3)] as number;
      const a = from < to ? from : to;
      const b = from < to ? to : from;
      let edgeSlot = mix(Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77)) & edgeMask;
      let edge = edgeTable[edgeSlot] as number;
      while (edge !== -1 && (edgeA[edge] !== a || edgeB[edge] !== b)) {
        edgeSlot = (edgeSlot + 1) & edgeMask;
        edge = edgeTable[edgeSlot] as number;
      }
      if (edge === -1) {
        edge = edgeCount++;
        edgeTable[edgeSlot] = edge;
        edgeA[edge] = a;
        edgeB[edge] = b;
      }
      cornerEdge[3 * f + k] = edge;
      uses[edge + 1] = (uses[edge + 1] as number) + 1;
    }
  }

  // Uses grouped by edge, each edge's in order of addition (face order, then corner order).
  for (let e = 0; e < edgeCount; e++) uses[e + 1] = (uses[e + 1] as number) + (uses[e] as number);
  const first = uses.slice(0, edgeCount + 1);
  const fill = uses.slice(0, edgeCount);
  const useCount = first[edgeCount] as number;
  const face = new Uint32Array(useCount);
  const forward = new Uint8Array(useCount);
  for (let c = 0; c < corners.length; c++) {
    const edge = cornerEdge[c] as number;
    if (edge === -1) continue;
    const at = fill[edge] as number;
    fill[edge] = at + 1;
    face[at] = (c / 3) | 0;
    forward[at] = (corners[c] as number) === edgeA[edge] ? 1 : 0;
  }
  const edges: Edges = { length: edgeCount, a: edgeA.slice(0, edgeCount), b: edgeB.slice(0, edgeCount), first, face, forward };
  return { degenerate, duplicates, edges };
}

/**
 * Neighbours of each face, in the order the links were made: each later face of an edge is
 * linked with the edge's first face, both ways. `flip` is 1 when one of the two must be reversed
 * to agree with the other.
 */
function faceLinks(faceCount: number, edges: Edges) {
  const start = new Uint32Array(faceCount + 1);
  for (let e = 0; e < edges.length; e++) {
    const u0 = edges.first[e] as number;
    const u1 = edges.first[e + 1] as number;
    for (let u = u0 + 1; u < u1; u++) {
      const f0 = (edges.face[u0] as number) + 1;
      const fi = (edges.face[u] as number) + 1;
      start[f0] = (start[f0] as number) + 1;
      start[fi] = (start[fi] as number) + 1;
    }
  }
  for (let f = 0; f < faceCount; f++) start[f + 1] = (start[f + 1] as number) + (start[f] as number);
  const fill = start.slice(0, faceCount);
  const to = new Uint32Array(start[faceCount] as number);
  const flip = new Uint8Array(to.length);
  for (let e = 0; e < edges.length; e++) {
    const u0 = edges.first[e] as number;
    const u1 = edges.first[e + 1] as number;
    const f0 = edges.face[u0] as number;
    for (let u = u0 + 1; u < u1; u++) {
      const fi = edges.face[u] as number;
      const same = edges.forward[u0] === edges.forward[u] ? 1 : 0;
      const atFirst = fill[f0] as number;
      fill[f0] = atFirst + 1;
      to[atFirst] = fi;
      flip[atFirst] = same;
      const atLater = fill[fi] as number;
      fill[fi] = atLater + 1;
      to[atLater] = f0;
      flip[atLater] = same;
    }
  }
  return { start, to, flip };
}

export function weldTopology(soup: Float64Array, tolerance: number): MeshTopology {
  const welded = weldPositions(soup, tolerance);
  const xyz = welded.positions;
  const corners = welded.remap;
  const faceCount = corners.length / 3;
  const { degenerate, duplicates, edges } = classifyFaces(xyz, corners);
  const links = faceLinks(faceCount, edges);

  const component: number[] = new Array<number>(faceCount).fill(-1);
  const parity: number[] = new Array<number>(faceCount).fill(0);
  const order = new Uint32Array(faceCount);
  const shells: Uint32Array[] = [];
  const conflicts = new Set<number>();
  let visited = 0;
  for (let seed = 0; seed < faceCount; seed++) {
    if (component[seed] !== -1 || degenerate.has(seed)) continue;
    const shell = shells.length;
    const begin = visited;
    order[visited++] = seed;
    component[seed] = shell;
    for (let head = begin; head < visited; head++) {
      const current = order[head] as number;
      const own = parity[current] as number;
      for (let l = links.start[current] as number, end = links.start[current + 1] as number; l < end; l++) {
        const to = links.to[l] as number;
        const wanted = own ^ (links.flip[l] as number);
        if (component[to] === -1) {
          component[to] = shell;
          parity[to] = wanted;
          order[visited++] = to;
        } else if (parity[to] !== wanted) {
          conflicts.add(shell);
        }
      }
    }
    let reversed = 0;
    for (let at = begin; at < visited; at++) reversed += parity[order[at] as number] as number;
    if (reversed * 2 > visited - begin) {
      for (let at = begin; at < visited; at++) parity[order[at] as number] = 1 - (parity[order[at] as number] as number);
    }
    shells.push(order.subarray(begin, visited));
  }

  const closed = shells.map(() => true);
  const consistent = shells.map(() => true);
  let open = 0;
  let nonManifold = 0;
  let winding = 0;
  const lines: number[] = [];
  for (let e = 0; e < edges.length; e++) {
    const u0 = edges.first[e] as number;
    const u1 = edges.first[e + 1] as number;
    const count = u1 - u0;
    const wound = count === 2 && edges.forward[u0] === edges.forward[u0 + 1];
    if (count === 1) open++;
    else if (count > 2) nonManifold++;
    else if (wound) winding++;
    if (count === 2 && !wound) continue;
    for (let u = u0; u < u1; u++) {
      const shell = component[edges.face[u] as number] as number;
      if (count !== 2) closed[shell] = false;
      if (wound) consistent[shell] = false;
    }
    if (lines.length < maxLineNumbers) {
      const a = 3 * (edges.a[e] as number);
      const b = 3 * (edges.b[e] as number);
      lines.push(xyz[a] as number, xyz[a + 1] as number, xyz[a + 2] as number, xyz[b] as number, xyz[b + 1] as number, xyz[b + 2] as number);
    }
  }

  const volume = shells.map((members) => {
    const r = 3 * (corners[3 * (members[0] as number)] as number);
    const rx = xyz[r] as number;
    const ry = xyz[r + 1] as number;
    const rz = xyz[r + 2] as number;
    let sum = 0;
    for (const f of members) {
      const p0 = 3 * (corners[3 * f] as number);
      const p1 = 3 * (corners[3 * f + 1] as number);
      const p2 = 3 * (corners[3 * f + 2] as number);
      const ax = (xyz[p0] as number) - rx;
      const ay = (xyz[p0 + 1] as number) - ry;
      const az = (xyz[p0 + 2] as number) - rz;
      const ux = (xyz[p1] as number) - rx;
      const uy = (xyz[p1 + 1] as number) - ry;
      const uz = (xyz[p1 + 2] as number) - rz;
      const vx = (xyz[p2] as number) - rx;
      const vy = (xyz[p2 + 1] as number) - ry;
      const vz = (xyz[p2 + 2] as number) - rz;
      sum += (ax * (uy * vz - uz * vy) + ay * (uz * vx - ux * vz) + az * (ux * vy - uy * vx)) / 6;
    }
    return sum;
  });

  return {
    vertices: { length: welded.count, xyz },
    faces: faceList(corners),
    edges,
    degenerate,
    duplicates,
    shells,
    component,
    parity,
    conflicts,
    closed,
    consistent,
    volume,
    open,
    nonManifold,
    winding,
    lines,
  };
}

/** The inverse of welding: nine numbers per face, every corner at its vertex's coordinates. */
export function facesToSoup(vertices: Vertices, faces: Faces): Float64Array {
  const { xyz } = vertices;
  const { corners } = faces;
  const soup = new Float64Array(corners.length * 3);
  for (let c = 0; c < corners.length; c++) {
    const v = 3 * (corners[c] as number);
    soup[3 * c] = xyz[v] as number;
    soup[3 * c + 1] = xyz[v + 1] as number;
    soup[3 * c + 2] = xyz[v + 2] as number;
  }
  return soup;
}
