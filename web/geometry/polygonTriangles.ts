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

/**
 * The triangles of a polygon of `count` corners whose coordinates are `points` (x, y, z per
 * corner), as corner numbers, three per triangle, each wound as the polygon runs; undefined when
 * the fan (0, i, i + 1) is right. A polygon without area (all corners on one line, or on one
 * point) keeps the fan: it has nothing to cover, and the fan keeps its corners joined.
 */
export function polygonTriangles(points: ArrayLike<number>, count: number): number[] | undefined {
  if (count <= 3) return undefined;
  const normal = newellNormal(points, count);
  const normalSquared = normal.lengthSq();
  if (!(normalSquared > 0) || !Number.isFinite(normalSquared)) return undefined;
  if (fanCovers(points, count, normal, normalSquared)) return undefined;
  const contour = projected(points, count, normal);
  const triangles: number[] = [];
  for (const [a, b, c] of ShapeUtils.triangulateShape(contour, []) as [number, number, number][]) {
    // Earcut winds every triangle one way, whichever way the polygon runs.
    if (ShapeUtils.area([contour[a] as Vector2, contour[b] as Vector2, contour[c] as Vector2]) < 0) triangles.push(a, c, b);
    else triangles.push(a, b, c);
  }
  return triangles.length > 0 ? triangles : undefined;
}

/**
 * The polygon's normal by Newell's method, twice its area long: the normal of the plane that
 * fits a polygon whose corners are not quite in one plane, pointing by the right-hand rule.
 */
function newellNormal(p: ArrayLike<number>, count: number): Vector3 {
  let x = 0;
  let y = 0;
  let z = 0;
  for (let i = 0, j = count - 1; i < count; j = i, i += 1) {
    const [xi, yi, zi] = [p[3 * i] as number, p[3 * i + 1] as number, p[3 * i + 2] as number];
    const [xj, yj, zj] = [p[3 * j] as number, p[3 * j + 1] as number, p[3 * j + 2] as number];
    x += (yj - yi) * (zj + zi);
    y += (zj - zi) * (xj + xi);
    z += (xj - xi) * (yj + yi);
  }
  return new Vector3(x, y, z);
}

/**
 * Whether every fan triangle turns the polygon's way. The fan then covers each point of a
 * simple polygon exactly once: the triangles' signed areas add up to the polygon's, so none can
 * overlap another or reach outside.
 */
function fanCovers(p: ArrayLike<number>, count: number, normal: Vector3, normalSquared: number): boolean {
  const [x0, y0, z0] = [p[0] as number, p[1] as number, p[2] as number];
  for (let i = 1; i + 1 < count; i += 1) {
    const ax = (p[3 * i] as number) - x0;
    const ay = (p[3 * i + 1] as number) - y0;
    const az = (p[3 * i + 2] as number) - z0;
    const bx = (p[3 * i + 3] as number) - x0;
    const by = (p[3 * i + 4] as number) - y0;
    const bz = (p[3 * i + 5] as number) - z0;
    // Twice the triangle's area times twice the polygon's, as the normal is twice its area long.
    const turn = (ay * bz - az * by) * normal.x + (az * bx - ax * bz) * normal.y + (ax * by - ay * bx) * normal.z;
    if (turn < -foldTolerance * normalSquared) return false;
  }
  return true;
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
