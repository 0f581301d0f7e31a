/**
 * Which hole caps leave every count of the print report where it was or lower. A cap that gets
 * here is small, planar and simple, and can still do harm: repeat a face (the cap of a lone
 * triangle is that triangle reversed), lay a diagonal on an edge the mesh already has (a third
 * and fourth face on it), join rim faces that disagree about their side into a shell that cannot
 * be oriented, or close a shell flat (a sheet capped by its own outline) or inside out. A rim
 * that runs along several shells is left open too: joining them is not a hole repair. Each cap
 * is judged against the mesh as the caps taken before it leave it, from the counts the welded
 * topology already holds, so no cap costs another weld.
 */
import { degenerateAreaSquared, zeroVolume } from '../geometry/printRule';
import type { Face, MeshTopology, Vertex } from './topology';
import { cross, dot, sub, vertexAt } from './vectors';

/** A cap of one boundary loop: the loop (turned against its rim), its triangles and its plane. */
export interface HoleCap {
  loop: readonly number[];
  faces: Face[];
  origin: Vertex;
  /** Unit normal of the plane; the cap's triangles turn counter-clockwise about it. */
  normal: Vertex;
  /** How far from the plane a point may lie and still count as in it, mm. */
  allowance: number;
}

/**
 * Per shell: its edge uses that are open or non-manifold (`loose`), whether it cannot be
 * oriented, whether it has an edge run the same way by both faces, and the caps taken on it.
 */
interface ShellState {
  loose: Int32Array;
  conflict: Set<number>;
  consistent: readonly boolean[];
  caps: Face[][];
}

function shellState(topology: MeshTopology): ShellState {
  const { edges, component } = topology;
  const loose = new Int32Array(topology.shells.length);
  for (let e = 0; e < edges.length; e++) {
    const u0 = edges.first[e] as number;
    const u1 = edges.first[e + 1] as number;
    if (u1 - u0 === 2) continue;
    for (let u = u0; u < u1; u++) {
      const shell = component[edges.face[u] as number] as number;
      loose[shell] = (loose[shell] as number) + 1;
    }
  }
  return { loose, conflict: topology.conflicts, consistent: topology.consistent, caps: topology.shells.map((): Face[] => []) };
}

/**
 * Where each vertex stands on its cap's loop (−1 off every loop: loops share no vertex), and for
 * each loop vertex the edges to other loop vertices: edge `edge[i]` leads to `to[i]` for i from
 * `first[v]` to `first[v + 1] − 1`.
 */
interface LoopEdges {
  place: Int32Array;
  first: Int32Array;
  to: Int32Array;
  edge: Int32Array;
}

function loopEdges(topology: MeshTopology, caps: readonly HoleCap[]): LoopEdges {
  const place = new Int32Array(topology.vertices.length).fill(-1);
  for (const cap of caps) cap.loop.forEach((v, i) => (place[v] = i));
  const { a, b, length } = topology.edges;
  const first = new Int32Array(topology.vertices.length + 1);
  const between = (e: number) => place[a[e] as number] !== -1 && place[b[e] as number] !== -1;
  for (let e = 0; e < length; e++) {
    if (!between(e)) continue;
    for (const v of [a[e] as number, b[e] as number]) first[v + 1] = (first[v + 1] as number) + 1;
  }
  for (let v = 1; v < first.length; v++) first[v] = (first[v] as number) + (first[v - 1] as number);
  const fill = first.slice(0, -1);
  const to = new Int32Array(first[first.length - 1] as number);
  const edge = new Int32Array(to.length);
  for (let e = 0; e < length; e++) {
    if (!between(e)) continue;
    for (const [from, other] of [[a[e] as number, b[e] as number], [b[e] as number, a[e] as number]] as const) {
      const at = fill[from] as number;
      fill[from] = at + 1;
      to[at] = other;
      edge[at] = e;
    }
  }
  return { place, first, to, edge };
}

/**
 * Adds to `sum` the signed volume, relative to the cap's origin, of faces of `corners` (those
 * listed in `faces`, else all), and clears `sum.flat` when a corner lies farther than the cap's
 * allowance from its plane. Plain numbers throughout: a closing cap may take a whole large shell.
 */
function addVolume(sum: { volume: number; flat: boolean }, xyz: Float64Array, corners: Uint32Array, faces: Uint32Array | null, cap: HoleCap): void {
  const [ox, oy, oz] = cap.origin;
  const [nx, ny, nz] = cap.normal;
  const { allowance } = cap;
  const count = faces ? faces.length : corners.length / 3;
  for (let i = 0; i < count; i++) {
    const f = faces ? (faces[i] as number) : i;
    const a = 3 * (corners[3 * f] as number);
    const b = 3 * (corners[3 * f + 1] as number);
    const c = 3 * (corners[3 * f + 2] as number);
    const ax = (xyz[a] as number) - ox;
    const ay = (xyz[a + 1] as number) - oy;
    const az = (xyz[a + 2] as number) - oz;
    const ux = (xyz[b] as number) - ox;
    const uy = (xyz[b + 1] as number) - oy;
    const uz = (xyz[b + 2] as number) - oz;
    const vx = (xyz[c] as number) - ox;
    const vy = (xyz[c + 1] as number) - oy;
    const vz = (xyz[c + 2] as number) - oz;
    sum.volume += (ax * (uy * vz - uz * vy) + ay * (uz * vx - ux * vz) + az * (ux * vy - uy * vx)) / 6;
    if (
      Math.abs(ax * nx + ay * ny + az * nz) > allowance ||
      Math.abs(ux * nx + uy * ny + uz * nz) > allowance ||
      Math.abs(vx * nx + vy * ny + vz * nz) > allowance
    ) {
      sum.flat = false;
    }
  }
}

/**
 * Per cap, in order, whether it is taken: true when, with the caps taken before it, it raises
 * no count of the report (open, non-manifold and winding edges, zero-area and duplicate faces,
 * shells, reversed, zero-volume and non-orientable shells). `reversing` tells that the repair
 * turns closed inside-out shells afterwards, so closing one inside out does no harm.
 */
export function harmlessCaps(topology: MeshTopology, caps: readonly HoleCap[], reversing: boolean): boolean[] {
  const { xyz } = topology.vertices;
  const { edges, component, parity } = topology;
  const corners = topology.faces.corners;
  const { place, first, to: ends, edge: edgeAt } = loopEdges(topology, caps);
  const shells = shellState(topology);
  /** The edge between two loop vertices, if the mesh has one. */
  const edgeOf = (x: number, y: number) => {
    for (let i = first[x] as number; i < (first[x + 1] as number); i++) if (ends[i] === y) return edgeAt[i] as number;
    return undefined;
  };
  const faceOn = (edge: number) => edges.face[edges.first[edge] as number] as number;
  /** Whether the existing face has the corners of `face`, in any order. */
  const repeats = (existing: number, face: Face) => {
    const own = corners.subarray(3 * existing, 3 * existing + 3);
    return face.every((v) => own.includes(v));
  };
  const zeroArea = ([a, b, c]: Face) => {
    const p0 = vertexAt(xyz, a);
    const n = cross(sub(vertexAt(xyz, b), p0), sub(vertexAt(xyz, c), p0));
    return dot(n, n) <= degenerateAreaSquared;
  };

  /** Its triangles add no zero-area or repeated face, no edge of three faces and no edge run twice the same way. */
  const addsNoBadFace = (cap: HoleCap) => {
    const k = cap.loop.length;
    return cap.faces.every((face) => {
      if (zeroArea(face)) return false;
      return face.every((from, c) => {
        const to = face[(c + 1) % 3] as number;
        const edge = edgeOf(from, to);
        if (edge === undefined) return true;
        const apart = Math.abs((place[from] as number) - (place[to] as number));
        // Only a rim edge may already exist (with its one face): a diagonal there makes three.
        if (apart !== 1 && apart !== k - 1) return false;
        const sameWay = (edges.forward[edges.first[edge] as number] === 1) === from < to;
        return !sameWay && !repeats(faceOn(edge), face);
      });
    });
  };

  /**
   * The one shell of the cap's rim faces, or null: when the rim runs along several shells (the
   * cap would join them, which is left alone), or when rim faces of an orientable shell disagree
   * about their side, so that the cap would make it one that cannot be oriented.
   */
  const rimShell = (cap: HoleCap): number | null => {
    const k = cap.loop.length;
    const first = faceOn(edgeOf(cap.loop[0] as number, cap.loop[1] as number) as number);
    const shell = component[first] as number;
    for (let i = 1; i < k; i++) {
      const face = faceOn(edgeOf(cap.loop[i] as number, cap.loop[(i + 1) % k] as number) as number);
      if (component[face] !== shell) return null;
      if (parity[face] !== parity[first] && !shells.conflict.has(shell)) return null;
    }
    return shell;
  };

  /** A shell the cap closes is judged by its volume: it must be neither flat nor (unless turned later) inside out. */
  const closesWell = (cap: HoleCap, shell: number) => {
    if ((shells.loose[shell] as number) > cap.loop.length || shells.consistent[shell] !== true) return true;
    // The closed shell: its faces, its caps so far and this cap.
    const sum = { volume: 0, flat: true };
    addVolume(sum, xyz, corners, topology.shells[shell] as Uint32Array, cap);
    addVolume(sum, xyz, Uint32Array.from([...(shells.caps[shell] as Face[]), ...cap.faces].flat()), null, cap);
    if (sum.flat || Math.abs(sum.volume) <= zeroVolume) return false;
    return sum.volume > 0 || reversing;
  };

  return caps.map((cap) => {
    if (!addsNoBadFace(cap)) return false;
    const shell = rimShell(cap);
    if (shell === null || !closesWell(cap, shell)) return false;
    shells.loose[shell] = (shells.loose[shell] as number) - cap.loop.length;
    shells.caps[shell]?.push(...cap.faces);
    return true;
  });
}
