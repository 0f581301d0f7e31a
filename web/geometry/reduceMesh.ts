/**
 * Polygon reduction of an imported mesh: each material range simplified on its own by
 * meshoptimizer's attribute-aware simplifier with open borders locked, then compacted so the
 * arrays shrink with the triangles.
 */
import { MeshoptSimplifier } from 'meshoptimizer';
import { validateImportedMesh, type ImportedMesh, type MaterialGroup, type MeshPrimitive } from './importedMesh';
import { weldAttributes, type VertexAttribute } from './weld';
import { vertexNormals } from './vertexNormals';
import { weldSoupPositions, weldSoupWithNormals, type WeldReach } from './weldSoup';

export const reductionRatioMessage = 'Reduction must keep between 10% and 99% of triangles.';
export const notReducibleMessage = 'This mesh cannot be reduced further within the seam and shape limits.';

/** The share of triangles the panel offers to keep, first the default. */
export const reductionRatios = [0.75, 0.5, 0.25] as const;
export const defaultReductionRatio = 0.5;

export const targetError = 0.005;
export const normalWeight = 0.25;
const uvWeight = 0.5;
const colorWeight = 0.5;
/**
 * Soup positions weld where copies of a corner differ by float noise and nothing else: within
 * two 32-bit steps of the model's largest coordinate, or a ten-millionth of its bounding-box
 * diagonal near the origin, where the step is finer. That joins the corners a soup repeats (bit
 * for bit, or apart by rounding, such as a generator's seam or an exporter's separately placed
 * facets) wherever the model sits. A model made of separate open pieces whose borders meet
 * without sharing vertices keeps those borders, which the simplifier holds in place; a coarser
 * weld would stitch them into seams it is free to drag and fold.
 */
export const soupWeldReach: WeldReach = { floatSteps: 2, fraction: 1e-7 };
/** Texture coordinates and colours, free of units, weld within this difference. */
const attributeWeldTolerance = 1e-4;

/** Page to reduce worker. */
export interface ReduceRequest {
  mesh: ImportedMesh;
  ratio: number;
}

export type ReduceReply = { mesh: ImportedMesh } | { error: string };

export function isReductionRatio(ratio: number): boolean {
  return Number.isFinite(ratio) && ratio >= 0.1 && ratio < 1;
}

/** The simplifier's target for one range: the kept share, whole triangles, at least one. */
export function targetIndexCount(sliceLength: number, ratio: number): number {
  return Math.max(3, Math.floor((sliceLength * ratio) / 3) * 3);
}

/** The arrays the simplifier works on: an indexed mesh with a normal per vertex. */
interface IndexedPrimitive {
  positions: Float32Array;
  normals: Float32Array;
  uv?: Float32Array | undefined;
  colors?: Float32Array | undefined;
  indices: Uint32Array;
}

/** The values of the vertices `first`, in that order. */
function gathered(values: Float32Array, size: number, first: Uint32Array): Float32Array {
  const out = new Float32Array(first.length * size);
  for (let k = 0; k < first.length; k++) {
    const from = (first[k] as number) * size;
    for (let c = 0; c < size; c++) out[k * size + c] = values[from + c] as number;
  }
  return out;
}

/**
 * The primitive as an indexed mesh. A triangle soup is welded on position (within float noise
 * of its own coordinates, so neither the unit it was imported in nor where it sits matters),
 * texture coordinate and colour; its normals are left out of the weld and smoothed afterwards,
 * since a soup's normals are per face (STL facets, computed OBJ normals) and would keep every
 * triangle apart, leaving nothing but open borders for the simplifier. The index has one entry
 * per input vertex, so draw groups keep their meaning.
 */
function indexedPrimitive(primitive: MeshPrimitive): IndexedPrimitive {
  const { positions, normals, uv, colors, indices } = primitive;
  if (indices) return { positions, normals, uv, colors, indices };
  if (!uv && !colors) {
    const welded = weldSoupWithNormals(positions, soupWeldReach);
    return { positions: welded.positions, normals: welded.normals, indices: welded.remap };
  }
  const byPosition = weldSoupPositions(positions, soupWeldReach);
  const colorSize = primitive.colorSize ?? 3;
  const attributes: VertexAttribute[] = [];
  if (uv) attributes.push({ values: uv, size: 2 });
  if (colors) attributes.push({ values: colors, size: colorSize });
  const welded = weldAttributes(byPosition.remap, attributes, attributeWeldTolerance);
  const weldedPositions = new Float32Array(welded.count * 3);
  for (let k = 0; k < welded.count; k++) {
    const from = 3 * (byPosition.remap[welded.first[k] as number] as number);
    weldedPositions[3 * k] = byPosition.positions[from] as number;
    weldedPositions[3 * k + 1] = byPosition.positions[from + 1] as number;
    weldedPositions[3 * k + 2] = byPosition.positions[from + 2] as number;
  }
  return {
    positions: weldedPositions,
    normals: vertexNormals(weldedPositions, welded.remap),
    uv: uv && gathered(uv, 2, welded.first),
    colors: colors && gathered(colors, colorSize, welded.first),
    indices: welded.remap,
  };
}

/** Per-vertex normal, then uv, then colour, with their weights in the same order. */
function attributeStream(vertexCount: number, streams: readonly [Float32Array | undefined, number, number][]) {
  const present = streams.filter((entry): entry is [Float32Array, number, number] => entry[0] !== undefined);
  const stride = present.reduce((sum, [, size]) => sum + size, 0);
  const weights = present.flatMap(([, size, weight]) => new Array<number>(size).fill(weight));
  // A lone stream (normals only) is already laid out as the simplifier reads it.
  if (present.length === 1) return { values: (present[0] as [Float32Array, number, number])[0], stride, weights };
  const values = new Float32Array(vertexCount * stride);
  let offset = 0;
  for (const [source, size] of present) {
    for (let vertex = 0; vertex < vertexCount; vertex += 1) {
      for (let component = 0; component < size; component += 1) {
        values[vertex * stride + offset + component] = source[vertex * size + component] ?? 0;
      }
    }
    offset += size;
  }
  return { values, stride, weights };
}

/** Keeps the used vertices of `source`, each at its new number from the remap. */
function compacted(source: Float32Array, size: number, remap: Uint32Array, used: number): Float32Array {
  const target = new Float32Array(used * size);
  for (let vertex = 0; vertex < remap.length; vertex += 1) {
    const next = remap[vertex] ?? 0xffffffff;
    if (next === 0xffffffff) continue;
    for (let component = 0; component < size; component += 1) target[next * size + component] = source[vertex * size + component] ?? 0;
  }
  return target;
}

/** The parts one after another. */
function joined(parts: readonly Uint32Array[], length: number): Uint32Array {
  const whole = new Uint32Array(length);
  let offset = 0;
  for (const part of parts) {
    whole.set(part, offset);
    offset += part.length;
  }
  return whole;
}

function reducePrimitive(primitive: MeshPrimitive, ratio: number): MeshPrimitive {
  const { positions, normals, uv, colors, indices: index } = indexedPrimitive(primitive);
  const colorSize = primitive.colorSize ?? 3;
  const vertexCount = positions.length / 3;
  const attributes = attributeStream(vertexCount, [
    [normals, 3, normalWeight],
    [uv, 2, uvWeight],
    [colors, colorSize, colorWeight],
  ]);

  const ranges: MaterialGroup[] =
    primitive.groups.length > 0 ? primitive.groups : [{ start: 0, count: index.length, materialIndex: 0 }];
  const kept: Uint32Array[] = [];
  const groups: MaterialGroup[] = [];
  let length = 0;
  let sourceLength = 0;
  for (const range of ranges) {
    const slice = index.subarray(range.start, range.start + range.count);
    if (slice.length === 0) continue;
    sourceLength += slice.length;
    const [simplified] = MeshoptSimplifier.simplifyWithAttributes(
      slice,
      positions,
      3,
      attributes.values,
      attributes.stride,
      attributes.weights,
      null,
      targetIndexCount(slice.length, ratio),
      targetError,
      ['LockBorder'],
    );
    // The simplifier empties a range that encloses nothing: zero-area triangles there and back (a
    // curve as CAD exports write one), a two-sided triangle. Such a range keeps its triangles (a
    // copy, since compaction renumbers in place), so reduction never drops a part or a material
    // and never leaves an empty range, which no GLB can hold.
    const result = simplified.length > 0 ? simplified : slice.slice();
    kept.push(result);
    groups.push({ start: length, count: result.length, materialIndex: range.materialIndex });
    length += result.length;
  }
  // Nothing reduced: the primitive stays as it was. This also keeps triangles whose corners the
  // weld met in one or two points (a segment written with a repeated corner), which no primitive
  // could hold alone: the simplifier hands a range it cannot collapse back unchanged, and drops
  // every such triangle from a range it does collapse.
  if (length >= sourceLength) return primitive;

  const indices = kept.length === 1 ? (kept[0] as Uint32Array) : joined(kept, length);
  // Renumbers `indices` in place to first-use order.
  const [remap, used] = MeshoptSimplifier.compactMesh(indices);
  const reduced: MeshPrimitive = {
    positions: compacted(positions, 3, remap, used),
    normals: compacted(normals, 3, remap, used),
    indices,
    groups,
    materials: primitive.materials,
  };
  if (uv) reduced.uv = compacted(uv, 2, remap, used);
  if (colors) {
    reduced.colors = compacted(colors, colorSize, remap, used);
    reduced.colorSize = colorSize;
  }
  return reduced;
}

/** A lighter copy of `mesh` keeping about `ratio` of its triangles; throws the failure's sentence. */
export async function reduceMesh(mesh: ImportedMesh, ratio: number): Promise<ImportedMesh> {
  const sourceTriangles = validateImportedMesh(mesh);
  if (!isReductionRatio(ratio)) throw new Error(reductionRatioMessage);
  await MeshoptSimplifier.ready;
  const primitives = mesh.primitives.map((primitive) => reducePrimitive(primitive, ratio));
  const reduced: ImportedMesh = { primitives, triangles: 0 };
  reduced.triangles = validateImportedMesh(reduced);
  if (reduced.triangles >= sourceTriangles) throw new Error(notReducibleMessage);
  return reduced;
}
