/**
 * Triangles of one polygon face of a model file. The fan from the first corner is kept whenever
 * it covers the polygon exactly (every convex polygon, and every polygon that is star-shaped
 * around its first corner), so such faces read as they always did; any other polygon is ear
 * clipped (three.js's earcut) in its own best-fit plane.
 */
import { ShapeUtils, Vector2, Vector3 } from 'three';

/**
 * A fan triangle whose signed area in the polygon's plane is below this share of the polygon's
 * area (negated) turns the wrong way; a smaller fold is rounding on a corner that lies on an edge.
 */
const foldTolerance = 1e-9;

/** Twice the area vector of each fan triangle, kept for all faces as most files have one on every line. */
let fanAreas = new Float64Array(3 * 254);

/**
 * The triangles of a polygon of `count` corners whose coordinates are `p` (x, y, z per
 * corner), as corner numbers, three per triangle, each wound as the polygon runs; undefined when
 * the fan (0, i, i + 1) is right. A polygon without area (all corners on one line, or on one
 * point) keeps the fan: it has nothing to cover, and the fan keeps its corners joined.
 */
export function polygonTriangles(p: ArrayLike<number>, count: number): number[] | undefined {
  if (count <= 3) return undefined;
  if (fanAreas.length < 3 * (count - 2)) fanAreas = new Float64Array(3 * (count - 2));
  // The fan triangles' area vectors add up to the polygon's (Newell's normal, twice the area
  // long): the normal of the plane that best fits corners not quite in one plane.
  const x0 = p[0] as number;
  const y0 = p[1] as number;
  const z0 = p[2] as number;
  let nx = 0;
  let ny = 0;
  let nz = 0;
  for (let i = 1; i + 1 < count; i += 1) {
    const ax = (p[3 * i] as number) - x0;
    const ay = (p[3 * i + 1] as number) - y0;
    const az = (p[3 * i + 2] as number) - z0;
    const bx = (p[3 * i + 3] as number) - x0;
    const by = (p[3 * i + 4] as number) - y0;
    const bz = (p[3 * i + 5] as number) - z0;
    const at = 3 * (i - 1);
    nx += fanAreas[at] = ay * bz - az * by;
    ny += fanAreas[at + 1] = az * bx - ax * bz;
    nz += fanAreas[at + 2] = ax * by - ay * bx;
  }
  const normalSquared = nx * nx + ny * ny + nz * nz;
  if (!(normalSquared > 0) || !Number.isFinite(normalSquared)) return undefined;
  // When every fan triangle turns the polygon's way, the fan covers each point of a simple
  // polygon exactly once: their signed areas add up to the polygon's, so none can overlap
  // another or reach outside.
  let fanCovers = true;
  for (let at = 0; at < 3 * (count - 2) && fanCovers; at += 3) {
    const turn = (fanAreas[at] as number) * nx + (fanAreas[at + 1] as number) * ny + (fanAreas[at + 2] as number) * nz;
    fanCovers = turn >= -foldTolerance * normalSquared;
  }
  if (fanCovers) return undefined;
  const contour = projected(p, count, new Vector3(nx, ny, nz));
  const triangles: number[] = [];
  for (const [a, b, c] of ShapeUtils.triangulateShape(contour, []) as [number, number, number][]) {
    // Earcut winds every triangle one way, whichever way the polygon runs.
    if (ShapeUtils.area([contour[a] as Vector2, contour[b] as Vector2, contour[c] as Vector2]) < 0) triangles.push(a, c, b);
    else triangles.push(a, b, c);
  }
  return triangles.length > 0 ? triangles : undefined;
}

/**
 * The corners in the polygon's plane, in axes that make the polygon run counter-clockwise,
 * measured from the first corner so that a small face far from the origin keeps its precision.
 */
function projected(p: ArrayLike<number>, count: number, normal: Vector3): Vector2[] {
  const n = normal.clone().normalize();
  const u = new Vector3().crossVectors(Math.abs(n.x) < 0.9 ? new Vector3(1, 0, 0) : new Vector3(0, 1, 0), n).normalize();
  const v = new Vector3().crossVectors(n, u);
  const contour: Vector2[] = [];
  for (let i = 0; i < count; i += 1) {
    const x = (p[3 * i] as number) - (p[0] as number);
    const y = (p[3 * i + 1] as number) - (p[1] as number);
    const z = (p[3 * i + 2] as number) - (p[2] as number);
    contour.push(new Vector2(x * u.x + y * u.y + z * u.z, x * v.x + y * v.y + z * v.z));
  }
  return contour;
}
