/**
 * Closed solids in manifold-3d: a three.js geometry welded into one, the three operations, and
 * a result back as a position-and-normal triangle soup.
 */
import { BufferAttribute, BufferGeometry } from 'three';
import type { Manifold, Mat4 } from 'manifold-3d';
import type { BooleanOperation } from '../scene/types';
import type { ManifoldEngine } from './manifoldEngine';
import type { IndexedSurface } from './printableSolid';
import { weldPositions, weldTolerance } from './weld';

export type Solid = Manifold;

/**
 * Every solid carries its vertex normal in the three values after the position, so that
 * manifold interpolates it onto new vertices and turns it with transforms and cut sides:
 * the result keeps each operand's flat or smooth shading.
 */
const propertyCount = 6;
/** Where the normal starts: among the values of a vertex, and among manifold's properties beyond the position. */
const normalOffset = 3;
const normalProperty = 0;

/**
 * Corners of a solid closer than this share of its bounding-box diagonal are one vertex:
 * far above single-precision noise, far below any feature the generators make.
 */
const solidWeldShare = 1e-6;

/** Six times the signed volume of the tetrahedron of the origin and three points of `p`, given by their offsets. */
function tripleProduct(p: Float64Array, a: number, b: number, c: number): number {
  const [ax, ay, az] = [p[a] as number, p[a + 1] as number, p[a + 2] as number];
  const [bx, by, bz] = [p[b] as number, p[b + 1] as number, p[b + 2] as number];
  const [cx, cy, cz] = [p[c] as number, p[c + 1] as number, p[c + 2] as number];
  return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

/** Why manifold refused a mesh: thrown by its constructor with a status code. */
function isManifoldRefusal(error: unknown): boolean {
  return error instanceof Error && error.name === 'ManifoldError';
}

/**
 * The geometry (triangles with `position` and `normal`, indexed or not) as a manifold solid,
 * or none when its welded surface is not a closed, oriented 2-manifold with some volume left:
 * an open surface, one with an edge shared by more than two triangles, or one thinner than
 * the weld. A closed surface that faces inward is turned outward.
 */
export function solidOf(engine: ManifoldEngine, geometry: BufferGeometry): Solid | undefined {
  const position = geometry.getAttribute('position');
  const normal = geometry.getAttribute('normal');
  const index = geometry.getIndex();
  const corners = position.count;
  const coordinates = new Float32Array(corners * 3);
  for (let v = 0; v < corners; v++) {
    coordinates[3 * v] = position.getX(v);
    coordinates[3 * v + 1] = position.getY(v);
    coordinates[3 * v + 2] = position.getZ(v);
  }
  const tolerance = weldTolerance(coordinates, solidWeldShare);
  const weld = weldPositions(coordinates, tolerance);
  const welded = weld.positions;

  // Triangles that the weld collapsed onto an edge or a point have no area to keep.
  const elements = index ? index.count : corners;
  const triangles = new Uint32Array(elements);
  let kept = 0;
  let volume = 0;
  for (let t = 0; t + 2 < elements; t += 3) {
    const a = index ? index.getX(t) : t;
    const b = index ? index.getX(t + 1) : t + 1;
    const c = index ? index.getX(t + 2) : t + 2;
    const wa = 3 * (weld.remap[a] as number);
    const wb = 3 * (weld.remap[b] as number);
    const wc = 3 * (weld.remap[c] as number);
    if (wa === wb || wb === wc || wa === wc) continue;
    triangles[kept++] = a;
    triangles[kept++] = b;
    triangles[kept++] = c;
    volume += tripleProduct(welded, wa, wb, wc) / 6;
  }
  // A solid thinner than the weld (for example a box with a side of a micrometre in a metre) has collapsed.
  const diagonal = tolerance / solidWeldShare;
  if (kept === 0 || Math.abs(volume) <= tolerance * diagonal * diagonal) return undefined;
  // A surface closed the wrong way round (a lathe profile drawn downwards) still bounds a solid: turn it outward.
  const inward = volume < 0;

  // Each vertex of the geometry stays a property vertex (its normal may differ from its
  // neighbour's at a crease); those that weld to an earlier one merge into it and take its position.
  const properties = new Float32Array(corners * propertyCount);
  const firstOf = new Int32Array(weld.count).fill(-1);
  const mergeFrom: number[] = [];
  const mergeTo: number[] = [];
  const facing = inward ? -1 : 1;
  for (let v = 0; v < corners; v++) {
    const w = weld.remap[v] as number;
    const first = firstOf[w] as number;
    if (first < 0) firstOf[w] = v;
    else {
      mergeFrom.push(v);
      mergeTo.push(first);
    }
    const at = v * propertyCount;
    properties[at] = welded[3 * w] as number;
    properties[at + 1] = welded[3 * w + 1] as number;
    properties[at + 2] = welded[3 * w + 2] as number;
    properties[at + normalOffset] = normal ? facing * normal.getX(v) : 0;
    properties[at + normalOffset + 1] = normal ? facing * normal.getY(v) : 0;
    properties[at + normalOffset + 2] = normal ? facing * normal.getZ(v) : 0;
  }
  if (inward) {
    for (let t = 0; t < kept; t += 3) {
      const second = triangles[t + 1] as number;
      triangles[t + 1] = triangles[t + 2] as number;
      triangles[t + 2] = second;
    }
  }

  let solid: Solid;
  try {
    solid = new engine.Manifold(
      new engine.Mesh({
        numProp: propertyCount,
        vertProperties: properties,
        triVerts: triangles.subarray(0, kept),
        mergeFromVert: Uint32Array.from(mergeFrom),
        mergeToVert: Uint32Array.from(mergeTo),
      }),
    );
  } catch (error) {
    if (isManifoldRefusal(error)) return undefined;
    throw error;
  }
  if (solid.isEmpty()) {
    solid.delete();
    return undefined;
  }
  return solid;
}

/**
 * Whether the solid holds no volume: it is empty, or on average no thicker than the engine's
 * rounding error (its volume is at most its surface area times its tolerance), like the flat
 * sheet left where two operands only touch at a face.
 */
export function hasNoVolume(solid: Solid): boolean {
  return solid.isEmpty() || solid.volume() <= solid.surfaceArea() * solid.tolerance();
}

/** The solid moved by a column-major matrix; a mirroring matrix keeps its faces outward. The input is freed. */
export function transformSolid(solid: Solid, elements: readonly number[]): Solid {
  try {
    return solid.transform(elements as unknown as Mat4);
  } finally {
    solid.delete();
  }
}

/** `first` combined with `second` (first minus second for `subtract`). The inputs stay the caller's. */
export function combineSolids(first: Solid, second: Solid, operation: BooleanOperation): Solid {
  switch (operation) {
    case 'union':
      return first.add(second);
    case 'subtract':
      return first.subtract(second);
    case 'intersect':
      return first.intersect(second);
  }
}

/** The solid's triangles over its vertices, each with its position and unit normal. */
export function solidSurface(solid: Solid): IndexedSurface {
  const { triVerts, vertProperties, numProp, numVert } = solid.getMesh(normalProperty);
  const positions = new Float32Array(numVert * 3);
  const normals = new Float32Array(numVert * 3);
  for (let v = 0; v < numVert; v++) {
    const at = v * numProp;
    positions[3 * v] = vertProperties[at] as number;
    positions[3 * v + 1] = vertProperties[at + 1] as number;
    positions[3 * v + 2] = vertProperties[at + 2] as number;
    // Interpolated normals come out a little short of unit length.
    const nx = vertProperties[at + normalOffset] as number;
    const ny = vertProperties[at + normalOffset + 1] as number;
    const nz = vertProperties[at + normalOffset + 2] as number;
    const length = Math.hypot(nx, ny, nz) || 1;
    normals[3 * v] = nx / length;
    normals[3 * v + 1] = ny / length;
    normals[3 * v + 2] = nz / length;
  }
  return { positions, normals, triangles: new Uint32Array(triVerts) };
}

/** The solid's triangles as a non-indexed geometry with `position` and unit `normal` only. */
export function solidGeometry(solid: Solid): BufferGeometry {
  const { positions, normals, triangles } = solidSurface(solid);
  const soup = new Float32Array(triangles.length * 3);
  const soupNormals = new Float32Array(triangles.length * 3);
  for (let k = 0; k < triangles.length; k++) {
    const at = 3 * (triangles[k] as number);
    for (let axis = 0; axis < 3; axis++) {
      soup[3 * k + axis] = positions[at + axis] as number;
      soupNormals[3 * k + axis] = normals[at + axis] as number;
    }
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(soup, 3));
  geometry.setAttribute('normal', new BufferAttribute(soupNormals, 3));
  return geometry;
}
