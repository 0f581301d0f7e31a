/**
 * Polygon reduction of an imported mesh: each material range simplified on its own by
 * meshoptimizer's attribute-aware simplifier with open borders locked, then compacted so the
 * arrays shrink with the triangles.
 */
import { MeshoptSimplifier } from 'meshoptimizer';
import type { BufferAttribute, BufferGeometry } from 'three';
import { mergeVertices } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { primitiveGeometry } from './build';
import { validateImportedMesh, type ImportedMesh, type MaterialGroup, type MeshPrimitive } from './importedMesh';

export const reductionRatioMessage = 'Reduction must keep between 10% and 99% of triangles.';
export const notReducibleMessage = 'This mesh cannot be reduced further within the seam and shape limits.';

/** The share of triangles the panel offers to keep, first the default. */
export const reductionRatios = [0.75, 0.5, 0.25] as const;
export const defaultReductionRatio = 0.5;

const targetError = 0.005;
const normalWeight = 0.25;
const uvWeight = 0.5;
const colorWeight = 0.5;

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

/**
 * An indexed geometry of the primitive. A triangle soup is welded on position, texture
 * coordinate and colour; its normals are left out of the weld and smoothed afterwards, since a
 * soup's normals are per face (STL facets, computed OBJ normals) and would keep every triangle
 * apart, leaving nothing but open borders for the simplifier.
 */
function indexedGeometry(primitive: MeshPrimitive): BufferGeometry {
  const geometry = primitiveGeometry(primitive);
  if (geometry.index) return geometry;
  geometry.deleteAttribute('normal');
  // Without indices there is one index entry per input vertex, so draw groups keep their meaning.
  const welded = mergeVertices(geometry);
  geometry.dispose();
  welded.computeVertexNormals();
  return welded;
}

function floatsOf(geometry: BufferGeometry, name: string): Float32Array | undefined {
  const attribute = geometry.getAttribute(name) as BufferAttribute | undefined;
  if (!attribute) return undefined;
  const values = new Float32Array(attribute.count * attribute.itemSize);
  for (let vertex = 0; vertex < attribute.count; vertex += 1) {
    for (let component = 0; component < attribute.itemSize; component += 1) {
      values[vertex * attribute.itemSize + component] = attribute.getComponent(vertex, component);
    }
  }
  return values;
}

/** Per-vertex normal, then uv, then colour, with their weights in the same order. */
function attributeStream(vertexCount: number, streams: readonly [Float32Array | undefined, number, number][]) {
  const present = streams.filter((entry): entry is [Float32Array, number, number] => entry[0] !== undefined);
  const stride = present.reduce((sum, [, size]) => sum + size, 0);
  const values = new Float32Array(vertexCount * stride);
  const weights: number[] = [];
  let offset = 0;
  for (const [source, size, weight] of present) {
    for (let vertex = 0; vertex < vertexCount; vertex += 1) {
      for (let component = 0; component < size; component += 1) {
        values[vertex * stride + offset + component] = source[vertex * size + component] ?? 0;
      }
    }
    for (let component = 0; component < size; component += 1) weights.push(weight);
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

function reducePrimitive(primitive: MeshPrimitive, ratio: number): MeshPrimitive {
  const geometry = indexedGeometry(primitive);
  try {
    const positions = floatsOf(geometry, 'position') as Float32Array;
    const normals = floatsOf(geometry, 'normal') as Float32Array;
    const uv = floatsOf(geometry, 'uv');
    const colors = floatsOf(geometry, 'color');
    const colorSize = primitive.colorSize ?? 3;
    const vertexCount = positions.length / 3;
    const index = Uint32Array.from((geometry.index as BufferAttribute).array);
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
    for (const range of ranges) {
      const slice = index.slice(range.start, range.start + range.count);
      if (slice.length === 0) continue;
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
      kept.push(simplified);
      groups.push({ start: length, count: simplified.length, materialIndex: range.materialIndex });
      length += simplified.length;
    }

    const indices = new Uint32Array(length);
    let offset = 0;
    for (const part of kept) {
      indices.set(part, offset);
      offset += part.length;
    }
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
      reduced.colorSize = primitive.colorSize ?? 3;
    }
    return reduced;
  } finally {
    geometry.dispose();
  }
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
