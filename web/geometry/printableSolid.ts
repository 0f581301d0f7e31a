/**
 * A boolean result held to the print check's rule before it is shown. Print preparation welds
 * the world-space model on a grid of its tolerance and calls a face degenerate when its corners
 * weld together; a solid whose distinct corners lie closer than a cell can thus turn open, flat or
 * degenerate in its eyes, depending on where the grid happens to fall. Here the corners are
 * joined wherever such a grid could join them, the faces that collapse are dropped, and what is
 * left must still be a closed solid, else the result counts as empty.
 */
import { BufferAttribute, BufferGeometry, type Matrix4 } from 'three';
import { meetAcrossEdge } from './edgePairs';
import { edgeTable } from './edgeTable';
import { degenerateFace, doubledAreaSquared, duplicateFace, faceKinds, keptFaces } from './faceCleanup';
import type { PrintRule } from './printRule';
import { weldByDistance } from './weldByDistance';

/** Triangles over shared vertices, each vertex with its position and unit normal (three numbers each). */
export interface IndexedSurface {
  positions: Float32Array;
  normals: Float32Array;
  triangles: Uint32Array;
}

/** A 32-bit float's step at `magnitude` or below, at most: that of the power of two above it. */
function float32Step(magnitude: number): number {
  return magnitude > 0 ? 2 ** (Math.ceil(Math.log2(magnitude)) - 23) : 0;
}

/**
 * How far apart along each axis two corners may lie and still end up as one vertex somewhere
 * downstream: the print weld joins points of one grid cell, which differ by less than a cell
 * along each axis, and 32-bit rounding (the STL and OBJ exports bake the world into 32-bit
 * coordinates, and the corners are 32-bit already) moves each of two coordinates by up to half a
 * step at `magnitude`, the largest world coordinate, in metres or millimetres alike.
 */
export function joinReach(rule: PrintRule, magnitude: number): number {
  return rule.tolerance + 2 * float32Step(magnitude);
}

/**
 * Positions taken through the linear part of a matrix (distances need no translation), and the
 * largest magnitude of a coordinate once translated too.
 */
function placed(positions: Float32Array, matrix: Matrix4): { image: Float64Array; magnitude: number } {
  const e = matrix.elements;
  const image = new Float64Array(positions.length);
  let magnitude = 0;
  for (let at = 0; at < positions.length; at += 3) {
    const x = positions[at] as number;
    const y = positions[at + 1] as number;
    const z = positions[at + 2] as number;
    image[at] = (e[0] as number) * x + (e[4] as number) * y + (e[8] as number) * z;
    image[at + 1] = (e[1] as number) * x + (e[5] as number) * y + (e[9] as number) * z;
    image[at + 2] = (e[2] as number) * x + (e[6] as number) * y + (e[10] as number) * z;
    for (let k = 0; k < 3; k++) magnitude = Math.max(magnitude, Math.abs((image[at + k] as number) + (e[12 + k] as number)));
  }
  return { image, magnitude };
}

const edgeTo = (corners: Uint32Array, corner: number) => corners[corner % 3 === 2 ? corner - 2 : corner + 1] as number;

function root(parent: Int32Array, f: number): number {
  while (parent[f] !== f) {
    parent[f] = parent[parent[f] as number] as number;
    f = parent[f] as number;
  }
  return f;
}

/** Whether face `g` runs its corners in the same cyclic order as face `f`. */
function sameTurn(corners: Uint32Array, f: number, g: number): boolean {
  for (let r = 0; r < 3; r++) {
    if (corners[3 * g + r] === corners[3 * f] && corners[3 * g + ((r + 1) % 3)] === corners[3 * f + 1] && corners[3 * g + ((r + 2) % 3)] === corners[3 * f + 2]) return true;
  }
  return false;
}

/** Squared length of the edge between joined vertices `a` and `b`. */
function edgeSquared(xyz: Float64Array, a: number, b: number): number {
  const dx = (xyz[3 * a] as number) - (xyz[3 * b] as number);
  const dy = (xyz[3 * a + 1] as number) - (xyz[3 * b + 1] as number);
  const dz = (xyz[3 * a + 2] as number) - (xyz[3 * b + 2] as number);
  return dx * dx + dy * dy + dz * dz;
}

/** Degenerate faces whose three corners are distinct vertices. */
function needlesOf(corners: Uint32Array, kinds: Uint8Array): number[] {
  const needles: number[] = [];
  for (let f = 0; f < kinds.length; f++) {
    if (kinds[f] !== degenerateFace) continue;
    const c0 = corners[3 * f];
    const c1 = corners[3 * f + 1];
    const c2 = corners[3 * f + 2];
    if (c0 !== c1 && c1 !== c2 && c0 !== c2) needles.push(f);
  }
  return needles;
}

/**
 * Turns needles into faces with area: a needle is a degenerate face whose three corners are
 * distinct vertices on one line, its middle corner M lying on the edge from A to B opposite it.
 * With the face (A, B, X) across that edge, the needle (A, M, B) becomes (A, M, X) and that face
 * (M, B, X): together they cover the same ground and run the same outer edges. `corners` (joined
 * vertices) and `sources` (input vertices, whose normals the faces keep) change in place; answers
 * whether any needle was turned.
 */
function flipNeedles(xyz: Float64Array, corners: Uint32Array, sources: Uint32Array, kinds: Uint8Array, areaSquared: number): boolean {
  const needles = needlesOf(corners, kinds);
  if (needles.length === 0) return false;
  // The corner of a face with area that runs each edge, by its two vertices; a face turned in
  // this pass no longer matches its entries and waits for the next pass.
  const vertexCount = xyz.length / 3;
  const runs = new Map<number, number>();
  for (let c = 0; c < corners.length; c++) if (kinds[(c / 3) | 0] === 0) runs.set((corners[c] as number) * vertexCount + edgeTo(corners, c), c);
  let flipped = false;
  for (const f of needles) {
    const at = 3 * f;
    // The longest edge runs from corner i to corner i + 1: B, then A; M is the third corner.
    const lengths = [0, 1, 2].map((k) => edgeSquared(xyz, corners[at + k] as number, corners[at + ((k + 1) % 3)] as number));
    const i = lengths.indexOf(Math.max(...lengths));
    const [b, a, m] = [at + i, at + ((i + 1) % 3), at + ((i + 2) % 3)];
    const [va, vm, vb] = [corners[a] as number, corners[m] as number, corners[b] as number];
    const across = runs.get(va * vertexCount + vb);
    if (across === undefined || corners[across] !== va || edgeTo(corners, across) !== vb || kinds[(across / 3) | 0] !== 0) continue;
    const g = across - (across % 3);
    const x = g + (((across % 3) + 2) % 3);
    const vx = corners[x] as number;
    if (doubledAreaSquared(xyz, va, vm, vx) <= areaSquared || doubledAreaSquared(xyz, vm, vb, vx) <= areaSquared) continue;
    const [sa, sm, sb, sx] = [sources[a] as number, sources[m] as number, sources[b] as number, sources[x] as number];
    corners.set([va, vm, vx], at);
    sources.set([sa, sm, sx], at);
    corners.set([vm, vb, vx], g);
    sources.set([sm, sb, sx], g);
    kinds[f] = 0;
    flipped = true;
  }
  return flipped;
}

/**
 * The faces that are neither degenerate nor one of a back-to-back pair (a face and a repeat of
 * it turned the other way, which together enclose nothing, as where a slab's two sides were
 * joined), or none when a face repeats another the same way round.
 */
function withoutMembranes(corners: Uint32Array, kinds: Uint8Array): Uint32Array | undefined {
  if (!kinds.includes(duplicateFace)) return keptFaces(kinds);
  const unpaired = new Map<string, number>();
  const paired = new Uint8Array(kinds.length);
  for (let f = 0; f < kinds.length; f++) {
    if (kinds[f] === degenerateFace) continue;
    const key = [corners[3 * f], corners[3 * f + 1], corners[3 * f + 2]].sort((a, b) => (a as number) - (b as number)).join();
    const other = unpaired.get(key);
    if (other === undefined) {
      unpaired.set(key, f);
      continue;
    }
    if (sameTurn(corners, f, other)) return undefined;
    paired[f] = paired[other] = 1;
    unpaired.delete(key);
  }
  const faces: number[] = [];
  for (let f = 0; f < kinds.length; f++) if (kinds[f] !== degenerateFace && paired[f] === 0) faces.push(f);
  return Uint32Array.from(faces);
}

/**
 * The faces of the closed shells thicker than `reach`, or none when an edge is run more often one
 * way than the other. A closed, outward surface runs each edge as often each way: once along a
 * fold, twice where two bodies touch along a line (the print check welds those into one edge
 * too). Shells are the faces that meet across edges (`meetAcrossEdge`): where the join has laid
 * the two sides of a slab, or the faces where blocks touch, on one another, those sides meet each
 * other and make a shell of their own. A shell counts as flat when its volume is no more than the
 * rule's limit or than a slab `reach` thick of half its surface. `touching` tells whether more
 * than two of the faces kept still run some edge.
 */
function solidShells(xyz: Float64Array, corners: Uint32Array, faces: Uint32Array, rule: PrintRule, reach: number): { faces: Uint32Array; touching: boolean } | undefined {
  const faceCount = corners.length / 3;
  // The edge table passes over faces marked degenerate: every face but the kept ones.
  const passedOver = new Uint8Array(faceCount).fill(degenerateFace);
  for (let k = 0; k < faces.length; k++) passedOver[faces[k] as number] = 0;
  const edges = edgeTable(corners, passedOver);
  const parent = new Int32Array(faceCount);
  for (let f = 0; f < faceCount; f++) parent[f] = f;
  const join = (f: number, g: number) => {
    parent[root(parent, f)] = root(parent, g);
  };
  for (let e = 0; e < edges.length; e++) {
    let balance = 0;
    for (let u = edges.first[e] as number; u < (edges.first[e + 1] as number); u++) balance += edges.forward[u] === 1 ? 1 : -1;
    if (balance !== 0) return undefined;
    meetAcrossEdge(xyz, corners, edges, e, join);
  }
  const shellOf = new Int32Array(faces.length);
  const volume = new Float64Array(faceCount);
  const area = new Float64Array(faceCount);
  for (let k = 0; k < faces.length; k++) {
    const f = faces[k] as number;
    const a = 3 * (corners[3 * f] as number);
    const b = 3 * (corners[3 * f + 1] as number);
    const c = 3 * (corners[3 * f + 2] as number);
    const ax = xyz[a] as number;
    const ay = xyz[a + 1] as number;
    const az = xyz[a + 2] as number;
    const ux = (xyz[b] as number) - ax;
    const uy = (xyz[b + 1] as number) - ay;
    const uz = (xyz[b + 2] as number) - az;
    const vx = (xyz[c] as number) - ax;
    const vy = (xyz[c + 1] as number) - ay;
    const vz = (xyz[c + 2] as number) - az;
    const nx = uy * vz - uz * vy;
    const ny = uz * vx - ux * vz;
    const nz = ux * vy - uy * vx;
    const shell = root(parent, f);
    shellOf[k] = shell;
    volume[shell] = (volume[shell] as number) + (ax * nx + ay * ny + az * nz) / 6;
    area[shell] = (area[shell] as number) + Math.sqrt(nx * nx + ny * ny + nz * nz) / 2;
  }
  const solid = new Uint8Array(faceCount);
  let kept = 0;
  for (let k = 0; k < faces.length; k++) {
    const shell = shellOf[k] as number;
    const size = Math.abs(volume[shell] as number);
    if (size > rule.volume && size > ((area[shell] as number) * reach) / 2) {
      solid[faces[k] as number] = 1;
      kept++;
    }
  }
  let touching = false;
  for (let e = 0; e < edges.length && !touching; e++) {
    let uses = 0;
    for (let u = edges.first[e] as number; u < (edges.first[e + 1] as number); u++) uses += solid[edges.face[u] as number] as number;
    touching = uses > 2;
  }
  if (kept === faces.length) return { faces, touching };
  const thick = new Uint32Array(kept);
  for (let k = 0, at = 0; k < faces.length; k++) if (solid[faces[k] as number] === 1) thick[at++] = faces[k] as number;
  return { faces: thick, touching };
}

/** A surface held to the print check: its triangles, and whether bodies in it still touch along a line, which the print check calls non-manifold. */
export interface PrintableSolid {
  geometry: BufferGeometry;
  touching: boolean;
}

/**
 * The surface as a position-and-normal triangle soup that the print check, and a 32-bit copy of
 * it in the world, take for a closed solid when placed by `matrix` (the surface's frame to the
 * world, in the rule's unit), or none when no solid is left. Corners within `joinReach` of each
 * other in the world become one vertex, at the coordinates of one of them; faces that this
 * leaves without area are dropped or, when a corner lies on the opposite edge, turned with the
 * face across it; back-to-back pairs of faces and shells no thicker than the reach are dropped. A
 * face repeated the same way round or an edge run more often one way than the other leaves none.
 */
export function printableSolid(surface: IndexedSurface, matrix: Matrix4, rule: PrintRule): PrintableSolid | undefined {
  const { positions, normals, triangles } = surface;
  const { image: world, magnitude } = placed(positions, matrix);
  const reach = joinReach(rule, magnitude);
  // The weld keeps the first point of each vertex, in order of first occurrence.
  const joined = weldByDistance(Float32Array.from(world), reach);
  const first = new Uint32Array(joined.count);
  for (let p = 0, next = 0; p < joined.remap.length; p++) if (joined.remap[p] === next) first[next++] = p;
  const xyz = new Float64Array(joined.count * 3);
  for (let k = 0; k < joined.count; k++) {
    const from = 3 * (first[k] as number);
    xyz[3 * k] = world[from] as number;
    xyz[3 * k + 1] = world[from + 1] as number;
    xyz[3 * k + 2] = world[from + 2] as number;
  }
  const corners = new Uint32Array(triangles.length);
  for (let c = 0; c < triangles.length; c++) corners[c] = joined.remap[triangles[c] as number] as number;
  const sources = triangles.slice();
  let kinds = faceKinds(xyz, corners, rule.areaSquared);
  while (flipNeedles(xyz, corners, sources, kinds, rule.areaSquared)) kinds = faceKinds(xyz, corners, rule.areaSquared);
  const kept = withoutMembranes(corners, kinds);
  const shells = kept && solidShells(xyz, corners, kept, rule, reach);
  if (!shells || shells.faces.length === 0) return undefined;
  const { faces } = shells;

  const soup = new Float32Array(faces.length * 9);
  const soupNormals = new Float32Array(faces.length * 9);
  for (let k = 0; k < faces.length; k++) {
    for (let c = 0; c < 3; c++) {
      const corner = 3 * (faces[k] as number) + c;
      const vertex = 3 * (sources[corner] as number);
      const at = 3 * (first[corners[corner] as number] as number);
      const to = 9 * k + 3 * c;
      for (let axis = 0; axis < 3; axis++) {
        soup[to + axis] = positions[at + axis] as number;
        soupNormals[to + axis] = normals[vertex + axis] as number;
      }
    }
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(soup, 3));
  geometry.setAttribute('normal', new BufferAttribute(soupNormals, 3));
  return { geometry, touching: shells.touching };
}
