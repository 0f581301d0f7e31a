/**
 * Which hole caps leave every count of the print report where it was or lower. A cap that gets
 * here is small, planar and simple, and can still do harm: repeat a face (the cap of a lone
 * triangle is that triangle reversed), lay a diagonal on an edge the mesh already has (a third
 * and fourth face on it), join rim faces that disagree about their side into a shell that cannot
 * be oriented, or close a shell flat (a sheet capped by its own outline) or inside out. Each cap
 * is judged against the mesh as the caps taken before it leave it, from the counts the welded
 * topology already holds, so no cap costs another weld.
 */
import { degenerateAreaSquared, zeroVolume, type Face, type MeshTopology, type Vertex } from './topology';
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

/** The edges whose two ends both lie on a cap's loop, by the key of their vertex pair. */
function loopEdges(topology: MeshTopology, caps: readonly HoleCap[]): Map<number, number> {
  const onLoop = new Uint8Array(topology.vertices.length);
  for (const cap of caps) for (const v of cap.loop) onLoop[v] = 1;
  const { edges } = topology;
  const found = new Map<number, number>();
  for (let e = 0; e < edges.length; e++) {
    const a = edges.a[e] as number;
    const b = edges.b[e] as number;
    if (onLoop[a] === 1 && onLoop[b] === 1) found.set(a * topology.vertices.length + b, e);
  }
  return found;
}

/**
 * Signed volume of the faces (three corners each in `corners`) relative to the cap's origin, and
 * whether every corner lies within the cap's allowance of its plane.
 */
function volumeAndFlatness(xyz: Float64Array, corners: Uint32Array, cap: HoleCap): { volume: number; flat: boolean } {
  const { origin, normal, allowance } = cap;
  const at = (corner: number, axis: number) => (xyz[3 * (corners[corner] as number) + axis] as number) - (origin[axis] as number);
  let volume = 0;
  let flat = true;
  for (let f = 0; f < corners.length; f += 3) {
    const [ax, ay, az] = [at(f, 0), at(f, 1), at(f, 2)];
    const [ux, uy, uz] = [at(f + 1, 0), at(f + 1, 1), at(f + 1, 2)];
    const [vx, vy, vz] = [at(f + 2, 0), at(f + 2, 1), at(f + 2, 2)];
    volume += (ax * (uy * vz - uz * vy) + ay * (uz * vx - ux * vz) + az * (ux * vy - uy * vx)) / 6;
    const heights = [dot([ax, ay, az], normal), dot([ux, uy, uz], normal), dot([vx, vy, vz], normal)];
    if (heights.some((height) => Math.abs(height) > allowance)) flat = false;
  }
  return { volume, flat };
}

/**
 * Per cap, in order, whether it is taken: true when, with the caps taken before it, it raises
 * no count of the report (open, non-manifold and winding edges, zero-area and duplicate faces,
 * shells, reversed, zero-volume and non-orientable shells). `reversing` tells that the repair
 * turns closed inside-out shells afterwards, so closing one inside out does no harm.
 */
export function harmlessCaps(topology: MeshTopology, caps: readonly HoleCap[], reversing: boolean): boolean[] {
  const { xyz, length: vertexCount } = topology.vertices;
  const { edges, component, parity } = topology;
  const corners = topology.faces.corners;
  const known = loopEdges(topology, caps);
  const shells = shellState(topology);
  const edgeOf = (x: number, y: number) => known.get(x < y ? x * vertexCount + y : y * vertexCount + x);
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
    const position = new Map(cap.loop.map((v, i) => [v, i]));
    const k = cap.loop.length;
    return cap.faces.every((face) => {
      if (zeroArea(face)) return false;
      return face.every((from, c) => {
        const to = face[(c + 1) % 3] as number;
        const edge = edgeOf(from, to);
        if (edge === undefined) return true;
        const apart = Math.abs((position.get(from) as number) - (position.get(to) as number));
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
    const closed: number[] = [];
    for (const f of topology.shells[shell] as Uint32Array) closed.push(...corners.subarray(3 * f, 3 * f + 3));
    for (const face of [...(shells.caps[shell] as Face[]), ...cap.faces]) closed.push(...face);
    const { volume, flat } = volumeAndFlatness(xyz, Uint32Array.from(closed), cap);
    if (flat || Math.abs(volume) <= zeroVolume) return false;
    return volume > 0 || reversing;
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
