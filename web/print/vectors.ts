/** Small vector arithmetic on [x, y, z] tuples, for the few points a hole cap looks at. */
import type { Vertex } from './topology';

export function sub(p: Vertex, q: Vertex): Vertex {
  return [p[0] - q[0], p[1] - q[1], p[2] - q[2]];
}
export function cross(u: Vertex, v: Vertex): Vertex {
  return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
}
export function dot(u: Vertex, v: Vertex): number {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}
export function normalize(v: Vertex): Vertex {
  const length = Math.hypot(v[0], v[1], v[2]);
  return [v[0] / length, v[1] / length, v[2] / length];
}
/** Vertex `v` of `xyz` (three numbers per vertex). */
export function vertexAt(xyz: Float64Array, v: number): Vertex {
  return [xyz[3 * v] as number, xyz[3 * v + 1] as number, xyz[3 * v + 2] as number];
}
