/**
 * Which faces of a closed surface meet across each edge. Along a fold one face runs the edge
 * each way and the two meet. Where the weld has brought two sheets of surface together, more
 * faces run it: the two sides of a slab thinner than the weld, or the two faces where blocks
 * meet face to face, lie on one another, and the faces of the surrounding solid fan out from
 * the same edge. There the faces are taken in turn around the edge and joined two by two
 * across the narrowest wedge first, a face running the edge one way with a neighbour running
 * it the other way: the sides of what has no thickness meet each other and close on their
 * own, apart from the solid around them.
 */
import type { Edges } from './edgeTable';

/** The vertex of face `f` that is neither `a` nor `b`. */
function thirdVertex(corners: Uint32Array, f: number, a: number, b: number): number {
  for (let k = 0; k < 3; k++) {
    const v = corners[3 * f + k] as number;
    if (v !== a && v !== b) return v;
  }
  return corners[3 * f] as number;
}

/** The vector from vertex `from` to vertex `to`. */
function between(xyz: Float64Array, from: number, to: number): [number, number, number] {
  return [0, 1, 2].map((axis) => (xyz[3 * to + axis] as number) - (xyz[3 * from + axis] as number)) as [number, number, number];
}

/**
 * The angle of each face's half-plane around the edge from `a` to `b`: the direction from the
 * edge to the face's third vertex, measured about the edge from the first face's.
 */
function turnAngles(xyz: Float64Array, corners: Uint32Array, edges: Edges, e: number): number[] {
  const a = edges.a[e] as number;
  const b = edges.b[e] as number;
  const [x, y, z] = between(xyz, a, b);
  const length = Math.hypot(x, y, z);
  const [tx, ty, tz] = [x / length, y / length, z / length];
  const angles: number[] = [];
  // The first face's direction is the reference; the second axis is the edge's direction across it.
  let [ux, uy, uz, vx, vy, vz] = [0, 0, 0, 0, 0, 0];
  for (let u = edges.first[e] as number; u < (edges.first[e + 1] as number); u++) {
    let [dx, dy, dz] = between(xyz, a, thirdVertex(corners, edges.face[u] as number, a, b));
    const along = dx * tx + dy * ty + dz * tz;
    dx -= along * tx;
    dy -= along * ty;
    dz -= along * tz;
    if (angles.length === 0) {
      [ux, uy, uz] = [dx, dy, dz];
      [vx, vy, vz] = [ty * dz - tz * dy, tz * dx - tx * dz, tx * dy - ty * dx];
    }
    angles.push(Math.atan2(dx * vx + dy * vy + dz * vz, dx * ux + dy * uy + dz * uz));
  }
  return angles;
}

/**
 * Calls `meet` for each two faces that meet across edge `e`, whose uses run it as often one way
 * as the other. Two faces meet when they are neighbours around the edge and run it opposite
 * ways; of all such neighbours the two with the narrowest wedge between them meet first, and
 * are then taken away, until every face has met one.
 */
export function meetAcrossEdge(xyz: Float64Array, corners: Uint32Array, edges: Edges, e: number, meet: (f: number, g: number) => void): void {
  const from = edges.first[e] as number;
  const count = (edges.first[e + 1] as number) - from;
  if (count === 2) {
    meet(edges.face[from] as number, edges.face[from + 1] as number);
    return;
  }
  const angles = turnAngles(xyz, corners, edges, e);
  // The uses in turn around the edge.
  const around = Array.from({ length: count }, (_, k) => k).sort((k, l) => (angles[k] as number) - (angles[l] as number));
  while (around.length > 0) {
    let best = -1;
    let narrowest = Infinity;
    for (let i = 0; i < around.length; i++) {
      const k = around[i] as number;
      const l = around[(i + 1) % around.length] as number;
      if (edges.forward[from + k] === edges.forward[from + l]) continue;
      // The turn from one to the next, the last back round to the first.
      const wedge = (angles[l] as number) - (angles[k] as number) + (i === around.length - 1 ? 2 * Math.PI : 0);
      if (wedge < narrowest) {
        narrowest = wedge;
        best = i;
      }
    }
    // Balanced uses always leave a neighbour that runs the edge the other way.
    const k = around[best] as number;
    const l = around[(best + 1) % around.length] as number;
    meet(edges.face[from + k] as number, edges.face[from + l] as number);
    around.splice(best, 1);
    around.splice(best < around.length ? best : 0, 1);
  }
}
