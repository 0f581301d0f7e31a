/** The generated geometry of each procedural part type, in the part's own frame. */
import {
  BoxGeometry,
  CapsuleGeometry,
  ConeGeometry,
  CylinderGeometry,
  ExtrudeGeometry,
  LatheGeometry,
  PlaneGeometry,
  Shape,
  SphereGeometry,
  TorusGeometry,
  Vector2,
  type BufferGeometry,
} from 'three';
import type { SceneNode, SceneParams } from '../scene/types';

/** A shape parameter when it is a number above 0, else the default. */
function positive(value: number | undefined, fallback: number): number {
  return typeof value === 'number' && value > 0 ? value : fallback;
}

/** A cylinder's end radius: its own value when 0 or more (a point), else `radius`, else 0.5. */
function endRadius(own: number | undefined, params: SceneParams): number {
  return typeof own === 'number' && own >= 0 ? own : positive(params.radius, 0.5);
}

/**
 * Sines and cosines leave coordinates that should be zero at about 1e-16 of the shape's size
 * (sin 2π is not 0 in floating point), so the two copies of a seam or pole vertex differ in
 * their last bits, and a closed shape gets hairline cracks for readers that join triangles by
 * equal coordinates, as STL readers do. Such values become exact zeros.
 */
function zeroRoundingNoise(geometry: BufferGeometry): BufferGeometry {
  const values = geometry.getAttribute('position').array;
  let largest = 0;
  for (let i = 0; i < values.length; i += 1) largest = Math.max(largest, Math.abs(values[i] as number));
  const noise = largest * 1e-12;
  for (let i = 0; i < values.length; i += 1) if (Math.abs(values[i] as number) <= noise) values[i] = 0;
  return geometry;
}

/**
 * Drops the triangles that have two corners at one place. Capsules, and lathes whose profile
 * touches the axis, are generated with such zero-area triangles at their poles; outside readers
 * remove them as faults, and the print checks count them as faults too.
 */
function dropCollapsedTriangles(geometry: BufferGeometry): BufferGeometry {
  const index = geometry.getIndex();
  if (!index) return geometry;
  // The generators write plain arrays: three numbers per vertex, one number per index entry.
  const corners = index.array;
  const p = geometry.getAttribute('position').array;
  const samePlace = (a: number, b: number) => p[3 * a] === p[3 * b] && p[3 * a + 1] === p[3 * b + 1] && p[3 * a + 2] === p[3 * b + 2];
  const ranges = geometry.groups.length > 0 ? geometry.groups : [{ start: 0, count: index.count, materialIndex: 0 }];
  const kept: number[] = [];
  const groups = ranges.map(({ start, count, materialIndex }) => {
    const first = kept.length;
    for (let t = start; t < start + count; t += 3) {
      const a = corners[t] as number;
      const b = corners[t + 1] as number;
      const c = corners[t + 2] as number;
      if (!samePlace(a, b) && !samePlace(b, c) && !samePlace(c, a)) kept.push(a, b, c);
    }
    return { start: first, count: kept.length - first, materialIndex };
  });
  if (kept.length === index.count) return geometry;
  geometry.setIndex(kept);
  if (geometry.groups.length > 0) {
    geometry.clearGroups();
    for (const group of groups) geometry.addGroup(group.start, group.count, group.materialIndex);
  }
  return geometry;
}

/** The generated geometry of a procedural node; none for a profile too short to use. */
export function makeGeometry(node: SceneNode): BufferGeometry | undefined {
  const geometry = generatedGeometry(node);
  return geometry && dropCollapsedTriangles(zeroRoundingNoise(geometry));
}

function generatedGeometry(node: SceneNode): BufferGeometry | undefined {
  const p = node.params;
  switch (node.type) {
    case 'box':
      return new BoxGeometry(positive(p.width, 1), positive(p.height, 1), positive(p.depth, 1));
    case 'sphere':
      return new SphereGeometry(positive(p.radius, 0.5), 48, 32);
    case 'cylinder':
      return new CylinderGeometry(endRadius(p.radiusTop, p), endRadius(p.radiusBottom, p), positive(p.height, 1), 48, 1, false);
    case 'cone':
      return new ConeGeometry(positive(p.radius, 0.5), positive(p.height, 1), 48);
    case 'torus':
      return new TorusGeometry(positive(p.radius, 0.5), positive(p.tube, 0.15), 24, 64);
    case 'capsule':
      return new CapsuleGeometry(positive(p.radius, 0.25), positive(p.length, 1), 8, 24);
    case 'plane':
      // Flat on the floor, front face up; its height runs along -Z.
      return new PlaneGeometry(positive(p.width, 1), positive(p.height, 1)).rotateX(-Math.PI / 2);
    case 'extrude': {
      if (!p.points || p.points.length < 3) return undefined;
      const bevel = positive(p.bevel, 0);
      return new ExtrudeGeometry(new Shape(p.points.map(([x, y]) => new Vector2(x, y))), {
        depth: positive(p.depth, 0.2),
        steps: 1,
        bevelEnabled: bevel > 0,
        bevelThickness: bevel,
        bevelSize: bevel,
        bevelSegments: 3,
      });
    }
    case 'lathe': {
      if (!p.points || p.points.length < 2) return undefined;
      const profile = p.points.map(([r, y]) => new Vector2(Math.max(0, r), y));
      return new LatheGeometry(profile, Math.round(positive(p.segments, 64)));
    }
    default:
      return undefined;
  }
}

/** A procedural part's geometry: the generated one, or a 0.1 m box for a profile too short to use. */
export function partGeometry(node: SceneNode): BufferGeometry {
  return makeGeometry(node) ?? new BoxGeometry(0.1, 0.1, 0.1);
}

/** A part's geometry drawn at some size, and the stretch along its own axes that gives it its own size. */
export interface StretchedGeometry {
  geometry: BufferGeometry;
  stretch: [number, number, number];
}

/**
 * A procedural part's geometry with the stretch of its size parameters taken out. Boxes, cones,
 * and cylinders with a radius are drawn at unit size, whose half sizes 32-bit numbers hold
 * exactly, and stretched by their width, height and depth or radius. Applied in double precision
 * with the part's placement, the stretch puts a flat face at exactly half the part's size from its
 * centre, where the generator's 32-bit coordinates would put it at the nearest 32-bit number to
 * that: so a face typed to meet another is rounded once, where it is placed, as the other is.
 * Other parts come at their own size, unstretched.
 */
export function stretchedPartGeometry(node: SceneNode): StretchedGeometry {
  const p = node.params;
  const height = positive(p.height, 1);
  const unit = (params: SceneParams) => partGeometry({ ...node, params });
  const [top, bottom] = [endRadius(p.radiusTop, p), endRadius(p.radiusBottom, p)];
  const radius = node.type === 'cone' ? positive(p.radius, 0.5) : Math.max(top, bottom);
  switch (node.type) {
    case 'box':
      return { geometry: unit({ width: 1, height: 1, depth: 1 }), stretch: [positive(p.width, 1), height, positive(p.depth, 1)] };
    case 'cone':
      return { geometry: unit({ radius: 1, height: 1 }), stretch: [radius, height, radius] };
    case 'cylinder':
      if (radius > 0) return { geometry: unit({ radiusTop: top / radius, radiusBottom: bottom / radius, height: 1 }), stretch: [radius, height, radius] };
  }
  return { geometry: partGeometry(node), stretch: [1, 1, 1] };
}
