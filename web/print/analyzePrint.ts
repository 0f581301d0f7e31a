import { BufferAttribute, BufferGeometry, DoubleSide, Ray, Vector3 } from 'three';
import { MeshBVH } from 'three-mesh-bvh';
import { validatePrintParts, validatePrintSettings, type PrintPart, type PrintSettings, type Progress } from './printInput';
import { weldTopology, type Face, type MeshTopology, type Vertex } from './topology';

export interface PartReport {
  id: string;
  name: string;
  triangles: number;
  open: number;
  nonManifold: number;
  winding: number;
  degenerate: number;
  duplicates: number;
  shells: number;
  negative: number;
  zeroVolume: number;
  nonOrientable: number;
  samples: number;
  thin: number;
  missed: number;
  minWall: number | null;
  lines: number[];
  points: number[];
}

export type Vec3 = [number, number, number];

export interface PrintReport {
  parts: PartReport[];
  min: Vec3;
  max: Vec3;
  size: Vec3;
  fits: boolean;
  triangles: number;
  exportable: boolean;
}

/** The topology issue kinds; any of them blocks export and wall sampling. */
export const issueKinds = [
  'open',
  'nonManifold',
  'winding',
  'degenerate',
  'duplicates',
  'negative',
  'zeroVolume',
  'nonOrientable',
] as const satisfies readonly (keyof PartReport)[];

/** Wall rays over the whole model. */
export const rayBudget = 4096;
/** Thin-wall overlay points per part: 256 samples of three numbers. */
export const maxPointNumbers = 768;
const zeroVolume = 1e-12;
const fitSlack = 0.000001;

export function hasIssues(report: PartReport): boolean {
  return issueKinds.some((kind) => report[kind] !== 0);
}

function topologyReport(part: PrintPart, topology: MeshTopology): PartReport {
  let negative = 0;
  let flat = 0;
  topology.shells.forEach((_, shell) => {
    if (!topology.closed[shell] || !topology.consistent[shell]) return;
    const volume = topology.volume[shell] as number;
    if (Math.abs(volume) <= zeroVolume) flat++;
    else if (volume < -zeroVolume) negative++;
  });
  return {
    id: part.id,
    name: part.name,
    triangles: topology.faces.length,
    open: topology.open,
    nonManifold: topology.nonManifold,
    winding: topology.winding,
    degenerate: topology.degenerate.size,
    duplicates: topology.duplicates.size,
    shells: topology.shells.length,
    negative,
    zeroVolume: flat,
    nonOrientable: topology.conflicts.size,
    samples: 0,
    thin: 0,
    missed: 0,
    minWall: null,
    lines: topology.lines,
    points: [],
  };
}

function sub(p: Vertex, q: Vertex): Vertex {
  return [p[0] - q[0], p[1] - q[1], p[2] - q[2]];
}

function unitNormal(p0: Vertex, p1: Vertex, p2: Vertex): Vertex {
  const u = sub(p1, p0);
  const v = sub(p2, p0);
  const n: Vertex = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
  const length = Math.hypot(n[0], n[1], n[2]);
  return length > 0 ? [n[0] / length, n[1] / length, n[2] / length] : [0, 0, 0];
}

/** Inward rays from face centres; a hit on a face turned towards the ray's origin measures the wall. */
function sampleWalls(report: PartReport, topology: MeshTopology, budget: number, settings: PrintSettings): void {
  const { vertices, faces } = topology;
  const o = vertices[0] as Vertex;
  // Relative to the first vertex, so single precision stays fine near the part.
  const local = vertices.map((v) => sub(v, o));
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array(local.flat()), 3));
  geometry.setIndex(new BufferAttribute(new Uint32Array(faces.flat()), 1));
  try {
    const bvh = new MeshBVH(geometry, { indirect: true });
    const epsilon = Math.min(0.00001, settings.tolerance / 10);
    const ray = new Ray();
    for (let i = 0; i < budget; i++) {
      const [i0, i1, i2] = faces[Math.floor((i * faces.length) / budget)] as Face;
      const p0 = local[i0] as Vertex;
      const p1 = local[i1] as Vertex;
      const p2 = local[i2] as Vertex;
      const c: Vertex = [(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3, (p0[2] + p1[2] + p2[2]) / 3];
      const n = unitNormal(p0, p1, p2);
      ray.origin.set(c[0] - epsilon * n[0], c[1] - epsilon * n[1], c[2] - epsilon * n[2]);
      ray.direction.set(-n[0], -n[1], -n[2]);
      report.samples++;
      const hit = bvh.raycastFirst(ray, DoubleSide, epsilon, Infinity);
      const hitIndex = hit?.faceIndex;
      const hitFace = typeof hitIndex === 'number' ? faces[hitIndex] : undefined;
      const hitNormal = hitFace ? unitNormal(local[hitFace[0]] as Vertex, local[hitFace[1]] as Vertex, local[hitFace[2]] as Vertex) : null;
      if (!hit || !hitNormal || hitNormal[0] * n[0] + hitNormal[1] * n[1] + hitNormal[2] * n[2] > -0.2) {
        report.missed++;
        continue;
      }
      const thickness = hit.distance + epsilon;
      report.minWall = report.minWall === null ? thickness : Math.min(report.minWall, thickness);
      if (thickness < settings.wall) {
        report.thin++;
        if (report.points.length < maxPointNumbers) report.points.push(c[0] + o[0], c[1] + o[1], c[2] + o[2]);
      }
    }
  } finally {
    geometry.dispose();
  }
}

function bounds(parts: readonly PrintPart[]): { min: Vec3; max: Vec3 } {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const { positions } of parts) {
    for (let i = 0; i < positions.length; i++) {
      const axis = i % 3;
      const value = positions[i] as number;
      if (value < min[axis]!) min[axis] = value;
      if (value > max[axis]!) max[axis] = value;
    }
  }
  return { min, max };
}

function fitsBed(min: Vec3, max: Vec3, size: Vec3, settings: PrintSettings): boolean {
  if (settings.center) {
    return size[0] <= settings.width + fitSlack && size[2] <= settings.depth + fitSlack && size[1] <= settings.height + fitSlack;
  }
  // The bed spans X 0..width, Z −depth..0 and Y 0..height.
  return (
    min[0] >= 0 && max[0] <= settings.width && -max[2] >= 0 && -min[2] <= settings.depth && min[1] >= 0 && max[1] <= settings.height
  );
}

export function analyzePrint(parts: readonly PrintPart[], settings: PrintSettings, progress: Progress): PrintReport {
  validatePrintParts(parts);
  validatePrintSettings(settings);
  const { min, max } = bounds(parts);
  const total = parts.reduce((sum, part) => sum + part.positions.length / 9, 0);

  let before = 0;
  const reports = parts.map((part) => {
    const own = part.positions.length / 9;
    const budget = Math.min(own, Math.floor((rayBudget * (before + own)) / total) - Math.floor((rayBudget * before) / total));
    before += own;
    progress('Checking topology: ' + part.name);
    const topology = weldTopology(part.positions, settings.tolerance);
    const report = topologyReport(part, topology);
    if (hasIssues(report) || budget === 0) return report;
    progress('Sampling wall thickness: ' + part.name);
    sampleWalls(report, topology, budget, settings);
    return report;
  });

  const size: Vec3 = [max[0] - min[0], max[1] - min[1], max[2] - min[2]];
  return {
    parts: reports,
    min,
    max,
    size,
    fits: fitsBed(min, max, size, settings),
    triangles: total,
    exportable: !reports.some(hasIssues),
  };
}
