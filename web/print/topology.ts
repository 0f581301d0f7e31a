/**
 * Welding of a millimetre triangle soup into an indexed mesh, and what its edges tell: open,
 * non-manifold and inconsistently wound edges, shells, their orientation and signed volumes.
 * Everything per vertex, face and edge lives in typed arrays, so a large part costs no object
 * per element.
 */
import { accumulate, edgeTable, type Edges } from '../geometry/edgeTable';
import { degenerateFace, duplicateFace, faceKinds } from '../geometry/faceCleanup';
import { degenerateAreaSquared } from '../geometry/printRule';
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

export interface MeshTopology {
  vertices: Vertices;
  faces: Faces;
  edges: Edges;
  degenerate: Set<number>;
  duplicates: Set<number>;
  /** Per face: `degenerateFace`, `duplicateFace` or 0, as `degenerate` and `duplicates` list them. */
  kinds: Uint8Array;
  /** Per shell, its faces in visiting order. */
  shells: Uint32Array[];
  /** Per face, its shell; −1 for a degenerate face. */
  component: number[];
  /** Per face, 1 when it must be reversed to agree with its shell's majority. */
  parity: Uint8Array;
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

export function faceList(corners: Uint32Array): Faces {
  return { length: corners.length / 3, corners };
}

interface FaceLinks {
  /** Links of face f: `to[l]` and `flip[l]` for l from `start[f]` to `start[f + 1] − 1`. */
  start: Uint32Array;
  to: Uint32Array;
  /** 1 when one of the two faces must be reversed to agree with the other. */
  flip: Uint8Array;
}

function countLinks(edges: Edges, start: Uint32Array): void {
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
}

function fillLinks(edges: Edges, fill: Uint32Array, to: Uint32Array, flip: Uint8Array): void {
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
}

/** Neighbours of each face in the order the links were made: each later face of an edge is linked with its first face, both ways. */
function faceLinks(faceCount: number, edges: Edges): FaceLinks {
  const start = new Uint32Array(faceCount + 1);
  countLinks(edges, start);
  accumulate(start, faceCount);
  const to = new Uint32Array(start[faceCount] as number);
  const flip = new Uint8Array(to.length);
  fillLinks(edges, start.slice(0, faceCount), to, flip);
  return { start, to, flip };
}

interface Orientation {
  shells: Uint32Array[];
  component: number[];
  parity: Uint8Array;
  conflicts: Set<number>;
}

/** Faces already in a shell, their parities, and the visiting order of all shells so far. */
interface ShellWalk {
  component: Int32Array;
  parity: Uint8Array;
  order: Uint32Array;
  visited: number;
}

/**
 * Visits the shell of `seed` breadth-first, giving each face the parity that makes it agree with
 * the seed, and turns the shell to its majority orientation. Answers whether a face met a
 * neighbour with the other parity (the shell cannot be oriented). Apart from the loop over seeds
 * so that the engine optimises each loop on its own.
 */
function walkShell(seed: number, shell: number, links: FaceLinks, walk: ShellWalk): boolean {
  const { component, parity, order } = walk;
  const begin = walk.visited;
  let visited = begin;
  let conflict = false;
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
        conflict = true;
      }
    }
  }
  let reversed = 0;
  for (let at = begin; at < visited; at++) reversed += parity[order[at] as number] as number;
  if (reversed * 2 > visited - begin) {
    for (let at = begin; at < visited; at++) parity[order[at] as number] = 1 - (parity[order[at] as number] as number);
  }
  walk.visited = visited;
  return conflict;
}

/**
 * Shells breadth-first from each unvisited face in index order, with the parity that makes each
 * face agree with its shell's seed; then every shell turned to its majority orientation.
 */
function orientShells(kinds: Uint8Array, links: FaceLinks): Orientation {
  const faceCount = kinds.length;
  const walk: ShellWalk = { component: new Int32Array(faceCount).fill(-1), parity: new Uint8Array(faceCount), order: new Uint32Array(faceCount), visited: 0 };
  const shells: Uint32Array[] = [];
  const conflicts = new Set<number>();
  for (let seed = 0; seed < faceCount; seed++) {
    if (walk.component[seed] !== -1 || kinds[seed] === degenerateFace) continue;
    const begin = walk.visited;
    if (walkShell(seed, shells.length, links, walk)) conflicts.add(shells.length);
    shells.push(walk.order.subarray(begin, walk.visited));
  }
  const component: number[] = [];
  for (let f = 0; f < faceCount; f++) component.push(walk.component[f] as number);
  return { shells, component, parity: walk.parity, conflicts };
}

/** Open, non-manifold and winding edges, what they make of their shells, and their overlay lines. */
function classifyEdges(edges: Edges, component: readonly number[], shellCount: number, xyz: Float64Array) {
  const closed: boolean[] = new Array<boolean>(shellCount).fill(true);
  const consistent: boolean[] = new Array<boolean>(shellCount).fill(true);
  let open = 0;
  let nonManifold = 0;
  let winding = 0;
  const lines: number[] = [];
  for (let e = 0; e < edges.length; e++) {
    const u0 = edges.first[e] as number;
    const u1 = edges.first[e + 1] as number;
    const count = u1 - u0;
    const wound = count === 2 && edges.forward[u0] === edges.forward[u0 + 1];
    if (count === 2 && !wound) continue;
    if (count === 1) open++;
    else if (count > 2) nonManifold++;
    else winding++;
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
  return { closed, consistent, open, nonManifold, winding, lines };
}

/** Signed volume of a shell's faces as stored, relative to the first vertex of its first face. */
function shellVolume(members: Uint32Array, xyz: Float64Array, corners: Uint32Array): number {
  const r = 3 * (corners[3 * (members[0] as number)] as number);
  const rx = xyz[r] as number;
  const ry = xyz[r + 1] as number;
  const rz = xyz[r + 2] as number;
  let sum = 0;
  for (let m = 0; m < members.length; m++) {
    const f = members[m] as number;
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
}

function facesOfKind(kinds: Uint8Array, kind: number): Set<number> {
  const faces = new Set<number>();
  for (let f = 0; f < kinds.length; f++) if (kinds[f] === kind) faces.add(f);
  return faces;
}

export function weldTopology(soup: Float64Array, tolerance: number): MeshTopology {
  const welded = weldPositions(soup, tolerance);
  const xyz = welded.positions;
  const corners = welded.remap;
  const kinds = faceKinds(xyz, corners, degenerateAreaSquared);
  const edges = edgeTable(corners, kinds);
  const { shells, component, parity, conflicts } = orientShells(kinds, faceLinks(kinds.length, edges));
  return {
    vertices: { length: welded.count, xyz },
    faces: faceList(corners),
    edges,
    degenerate: facesOfKind(kinds, degenerateFace),
    duplicates: facesOfKind(kinds, duplicateFace),
    kinds,
    shells,
    component,
    parity,
    conflicts,
    ...classifyEdges(edges, component, shells.length, xyz),
    volume: shells.map((members) => shellVolume(members, xyz, corners)),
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
