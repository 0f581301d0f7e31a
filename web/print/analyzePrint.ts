import { BufferAttribute, BufferGeometry, DoubleSide, Ray } from 'three';
import { MeshBVH } from 'three-mesh-bvh';
import { validatePrintParts, validatePrintSettings, type PrintPart, type PrintSettings, type Progress } from './printInput';
import { zeroVolume } from '../geometry/printRule';
import { weldTopology, type MeshTopology, type Vertex } from './topology';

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

/** The unit normal of face `f` (by its vertex order) in `local` coordinates, into `out`. */
function unitNormal(local: Float64Array, corners: Uint32Array, f: number, out: Vertex): Vertex {
  const p0 = 3 * (corners[3 * f] as number);
  const p1 = 3 * (corners[3 * f + 1] as number);
  const p2 = 3 * (corners[3 * f + 2] as number);
  const ux = (local[p1] as number) - (local[p0] as number);
  const uy = (local[p1 + 1] as number) - (local[p0 + 1] as number);
  const uz = (local[p1 + 2] as number) - (local[p0 + 2] as number);
  const vx = (local[p2] as number) - (local[p0] as number);
  const vy = (local[p2 + 1] as number) - (local[p0 + 1] as number);
  const vz = (local[p2 + 2] as number) - (local[p0 + 2] as number);
  const nx = uy * vz - uz * vy;
  const ny = uz * vx - ux * vz;
  const nz = ux * vy - uy * vx;
  const length = Math.hypot(nx, ny, nz);
  if (length > 0) {
    out[0] = nx / length;
    out[1] = ny / length;
    out[2] = nz / length;
  } else {
    out[0] = out[1] = out[2] = 0;
  }
  return out;
}

/** Inward rays from face centres; a hit on a face turned towards the ray's origin measures the wall. */
function sampleWalls(report: PartReport, topology: MeshTopology, budget: number, settings: PrintSettings): void {
  const { xyz } = topology.vertices;
  const { corners, length: faceCount } = topology.faces;
  const ox = xyz[0] as number;
  const oy = xyz[1] as number;
  const oz = xyz[2] as number;
  // Relative to the first vertex, so single precision stays fine near the part.
  const local = new Float64Array(xyz.length);
  for (let i = 0; i < xyz.length; i += 3) {
    local[i] = (xyz[i] as number) - ox;
    local[i + 1] = (xyz[i + 1] as number) - oy;
    local[i + 2] = (xyz[i + 2] as number) - oz;
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(Float32Array.from(local), 3));
  // The indirect hierarchy leaves the index as it is, so the faces can serve as the index.
  geometry.setIndex(new BufferAttribute(corners, 1));
  try {
    const bvh = new MeshBVH(geometry, { indirect: true });
    const epsilon = Math.min(0.00001, settings.tolerance / 10);
    const ray = new Ray();
    const n: Vertex = [0, 0, 0];
    const hitNormal: Vertex = [0, 0, 0];
    for (let i = 0; i < budget; i++) {
      const f = Math.floor((i * faceCount) / budget);
      const p0 = 3 * (corners[3 * f] as number);
      const p1 = 3 * (corners[3 * f + 1] as number);
      const p2 = 3 * (corners[3 * f + 2] as number);
      const cx = ((local[p0] as number) + (local[p1] as number) + (local[p2] as number)) / 3;
      const cy = ((local[p0 + 1] as number) + (local[p1 + 1] as number) + (local[p2 + 1] as number)) / 3;
      const cz = ((local[p0 + 2] as number) + (local[p1 + 2] as number) + (local[p2 + 2] as number)) / 3;
      unitNormal(local, corners, f, n);
      ray.origin.set(cx - epsilon * n[0], cy - epsilon * n[1], cz - epsilon * n[2]);
      ray.direction.set(-n[0], -n[1], -n[2]);
      report.samples++;
      const hit = bvh.raycastFirst(ray, DoubleSide, epsilon, Infinity);
      const hitIndex = hit?.faceIndex;
      if (!hit || typeof hitIndex !== 'number' || hitIndex >= faceCount) {
        report.missed++;
        continue;
      }
      unitNormal(local, corners, hitIndex, hitNormal);
      if (hitNormal[0] * n[0] + hitNormal[1] * n[1] + hitNormal[2] * n[2] > -0.2) {
        report.missed++;
        continue;
      }
      const thickness = hit.distance + epsilon;
      report.minWall = report.minWall === null ? thickness : Math.min(report.minWall, thickness);
      if (thickness < settings.wall) {
        report.thin++;
        if (report.points.length < maxPointNumbers) report.points.push(cx + ox, cy + oy, cz + oz);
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

/** A report and the welded topology of each part it was made from, in part order. */
export interface PrintAnalysis {
  report: PrintReport;
  topologies: MeshTopology[];
}

/** The analysis, keeping each part's topology for work that follows it (the 3MF writer). */
export function analyzePrintTopology(parts: readonly PrintPart[], settings: PrintSettings, progress: Progress): PrintAnalysis {
  validatePrintParts(parts);
  validatePrintSettings(settings);
  const { min, max } = bounds(parts);
  const total = parts.reduce((sum, part) => sum + part.positions.length / 9, 0);

  let before = 0;
  const topologies: MeshTopology[] = [];
  const reports = parts.map((part) => {
    const own = part.positions.length / 9;
    const budget = Math.min(own, Math.floor((rayBudget * (before + own)) / total) - Math.floor((rayBudget * before) / total));
    before += own;
    progress('Checking topology: ' + part.name);
    const topology = weldTopology(part.positions, settings.tolerance);
    topologies.push(topology);
    const report = topologyReport(part, topology);
    if (hasIssues(report) || budget === 0) return report;
    progress('Sampling wall thickness: ' + part.name);
    sampleWalls(report, topology, budget, settings);
    return report;
  });

  const size: Vec3 = [max[0] - min[0], max[1] - min[1], max[2] - min[2]];
  const report: PrintReport = {
    parts: reports,
    min,
    max,
    size,
    fits: fitsBed(min, max, size, settings),
    triangles: total,
    exportable: !reports.some(hasIssues),
  };
  return { report, topologies };
}

export function analyzePrint(parts: readonly PrintPart[], settings: PrintSettings, progress: Progress): PrintReport {
  return analyzePrintTopology(parts, settings, progress).report;
}
