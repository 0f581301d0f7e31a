import { ShapeUtils, Vector2 } from 'three';
import { keptFaces } from '../geometry/faceCleanup';
import { analyzePrint, type PrintReport } from './analyzePrint';
import { validatePrintParts, validatePrintSettings, type PrintPart, type PrintSettings, type Progress, type RepairOptions } from './printInput';
import { harmlessCaps, type HoleCap } from './capGuard';
import { zeroVolume } from '../geometry/printRule';
import { faceList, facesToSoup, weldTopology, type Face, type MeshTopology, type Vertex } from './topology';
import { cross, dot, normalize, sub, vertexAt } from './vectors';

export interface RepairResult {
  parts: PrintPart[];
  changed: string[];
  removed: number;
  flipped: number;
  capped: number;
  skipped: number;
  report: PrintReport;
}

export interface HoleCaps {
  faces: Face[];
  count: number;
  skipped: number;
}

export const holeSizeMessage = 'Maximum hole diameter must be 0.01–50 mm.';
/** Longest boundary loop that is ever capped. */
const maxLoopVertices = 64;

type Point = { x: number; y: number };

function orient(a: Point, b: Point, c: Point): number {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
function swapped([a, b, c]: Face): Face {
  return [a, c, b];
}

/** Loop edges that touch or cross, apart from neighbours and the closing pair. */
function selfCrossing(q: readonly Point[]): boolean {
  const k = q.length;
  for (let i = 0; i < k; i++) {
    for (let j = i + 2; j < k; j++) {
      if (i === 0 && j === k - 1) continue;
      const a = q[i] as Point;
      const b = q[(i + 1) % k] as Point;
      const c = q[j] as Point;
      const d = q[(j + 1) % k] as Point;
      if (orient(a, b, c) * orient(a, b, d) <= 0 && orient(c, d, a) * orient(c, d, b) <= 0) return true;
    }
  }
  return false;
}

/** The cap of one boundary loop (already turned against its rim), or null when it is not a small planar simple hole. */
function capLoop(topology: MeshTopology, loop: readonly number[], holeSize: number, tolerance: number): HoleCap | null {
  const p = loop.map((v) => vertexAt(topology.vertices.xyz, v));
  const k = p.length;
  for (let i = 0; i < k; i++) {
    for (let j = i + 1; j < k; j++) {
      const d = sub(p[i] as Vertex, p[j] as Vertex);
      if (Math.hypot(d[0], d[1], d[2]) > holeSize) return null;
    }
  }
  const p0 = p[0] as Vertex;
  let m: Vertex = [0, 0, 0];
  for (let i = 0; i < k; i++) {
    const term = cross(sub(p[i] as Vertex, p0), sub(p[(i + 1) % k] as Vertex, p0));
    m = [m[0] + term[0], m[1] + term[1], m[2] + term[2]];
  }
  if (Math.hypot(m[0], m[1], m[2]) < 1e-10) return null;
  m = normalize(m);
  const allowance = Math.max(0.01, 10 * tolerance);
  if (p.some((point) => Math.abs(dot(sub(point, p0), m)) > allowance)) return null;
  const h = normalize(sub(p[1] as Vertex, p0));
  const g = cross(m, h);
  const q = p.map((point) => {
    const d = sub(point, p0);
    return new Vector2(dot(d, h), dot(d, g));
  });
  if (selfCrossing(q)) return null;
  const triangles = ShapeUtils.triangulateShape(q, []);
  if (triangles.length !== k - 2) return null;
  const faces = triangles.map((triangle) => {
    const [a, b, c] = triangle as [number, number, number];
    const face: Face = [loop[a] as number, loop[b] as number, loop[c] as number];
    return orient(q[a] as Point, q[b] as Point, q[c] as Point) < 0 ? swapped(face) : face;
  });
  return { loop, faces, origin: p0, normal: m, allowance };
}

/**
 * Caps the small, planar, simple boundary loops of a welded mesh, each only when it raises no
 * count of the report (see `harmlessCaps`); `reversing` tells that closed inside-out shells are
 * turned afterwards.
 */
export function capHoles(topology: MeshTopology, holeSize: number, tolerance: number, reversing = false): HoleCaps {
  const outgoing = new Map<number, number[]>();
  const incoming = new Map<number, number[]>();
  const starts: number[] = [];
  const { edges } = topology;
  for (let e = 0; e < edges.length; e++) {
    const use = edges.first[e] as number;
    if ((edges.first[e + 1] as number) - use !== 1) continue;
    const a = edges.a[e] as number;
    const b = edges.b[e] as number;
    const [from, to] = edges.forward[use] ? [a, b] : [b, a];
    if (!outgoing.has(from)) {
      outgoing.set(from, []);
      starts.push(from);
    }
    outgoing.get(from)?.push(to);
    if (!incoming.has(to)) incoming.set(to, []);
    incoming.get(to)?.push(from);
  }
  const result: HoleCaps = { faces: [], count: 0, skipped: 0 };
  const candidates: HoleCap[] = [];
  const visited = new Set<number>();
  for (const start of starts) {
    if (visited.has(start)) continue;
    const walk: number[] = [];
    let current = start;
    while (
      !visited.has(current) &&
      outgoing.get(current)?.length === 1 &&
      incoming.get(current)?.length === 1 &&
      walk.length <= maxLoopVertices
    ) {
      visited.add(current);
      walk.push(current);
      current = outgoing.get(current)?.[0] as number;
    }
    visited.add(start);
    const isLoop = current === start && walk.length >= 3 && walk.length <= maxLoopVertices;
    const cap = isLoop ? capLoop(topology, [...walk].reverse(), holeSize, tolerance) : null;
    if (cap) candidates.push(cap);
    else result.skipped++;
  }
  const taken = candidates.length > 0 ? harmlessCaps(topology, candidates, reversing) : [];
  candidates.forEach((cap, i) => {
    if (taken[i]) {
      result.faces.push(...cap.faces);
      result.count++;
    } else {
      result.skipped++;
    }
  });
  return result;
}

/** A repaired copy of the parts: only well-understood defects fixed, then analysed again. */
export function repairPrint(
  parts: readonly PrintPart[],
  settings: PrintSettings,
  options: RepairOptions,
  progress: Progress,
): RepairResult {
  validatePrintParts(parts);
  validatePrintSettings(settings);
  if (options.cap && !(Number.isFinite(options.holeSize) && options.holeSize >= 0.01 && options.holeSize <= 50)) {
    throw new Error(holeSizeMessage);
  }
  const tolerance = settings.tolerance;
  const result = { changed: [] as string[], removed: 0, flipped: 0, capped: 0, skipped: 0 };
  const reweld = (topology: MeshTopology, corners: Uint32Array) => weldTopology(facesToSoup(topology.vertices, faceList(corners)), tolerance);
  /** Reverses the faces for which `turn` holds, in a copy of `corners`; counts them as flipped. */
  const turned = (corners: Uint32Array, turn: (face: number) => boolean) => {
    const out = corners.slice();
    let count = 0;
    for (let f = 0; f < out.length / 3; f++) {
      if (!turn(f)) continue;
      out[3 * f + 1] = corners[3 * f + 2] as number;
      out[3 * f + 2] = corners[3 * f + 1] as number;
      count++;
    }
    result.flipped += count;
    return { corners: out, count };
  };

  const repaired = parts.map((part) => {
    progress('Preparing repair preview: ' + part.name);
    let topology = weldTopology(part.positions, tolerance);
    let changed = false;

    if (options.clean && (topology.degenerate.size > 0 || topology.duplicates.size > 0)) {
      const { corners, length } = topology.faces;
      const faces = keptFaces(topology.kinds);
      const kept = new Uint32Array(3 * faces.length);
      faces.forEach((face, k) => kept.set(corners.subarray(3 * face, 3 * face + 3), 3 * k));
      if (kept.length === 0) throw new Error('Repair would remove every triangle from ' + part.name + '. Original preserved.');
      result.removed += length - faces.length;
      changed = true;
      topology = reweld(topology, kept);
    }

    let corners = topology.faces.corners;
    if (options.orient) {
      const current = topology;
      const orientation = turned(corners, (f) => current.parity[f] === 1 && !current.conflicts.has(current.component[f] as number));
      corners = orientation.corners;
      if (orientation.count > 0) changed = true;
    }
    topology = reweld(topology, corners);

    if (options.cap) {
      const caps = capHoles(topology, options.holeSize, tolerance, options.reverse);
      result.capped += caps.count;
      result.skipped += caps.skipped;
      if (caps.count > 0) {
        changed = true;
        const grown = new Uint32Array(topology.faces.corners.length + 3 * caps.faces.length);
        grown.set(topology.faces.corners);
        grown.set(caps.faces.flat(), topology.faces.corners.length);
        topology = reweld(topology, grown);
      }
    }

    corners = topology.faces.corners;
    if (options.reverse) {
      const current = topology;
      const reversal = turned(corners, (f) => {
        const shell = current.component[f] as number;
        return shell >= 0 && current.closed[shell] === true && current.consistent[shell] === true && (current.volume[shell] as number) < -zeroVolume;
      });
      corners = reversal.corners;
      if (reversal.count > 0) changed = true;
    }

    if (!changed) return part;
    if (part.locked) throw new Error('Unlock ' + part.name + ' and its parent groups before repairing it.');
    result.changed.push(part.id);
    return { ...part, positions: facesToSoup(topology.vertices, faceList(corners)) };
  });

  return { parts: repaired, ...result, report: analyzePrint(repaired, settings, progress) };
}
