/** Documents and imported meshes made in code for the builder's tests, benchmarks and browser scenarios. */
import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';
import { decodedTextureBytes, geometryBytes, type ImportedMesh, type MaterialRecord, type TextureRecord } from './importedMesh';

/** A normalised version-3 document of the given root nodes (written as loosely as an AI would). */
export function sceneOf(nodes: unknown[], name?: string): SceneDocument {
  return normalizeScene({ version: 3, name, nodes });
}

/** A valid asset id made of one repeated hex digit. */
export function assetIdOf(digit: string): string {
  return digit.repeat(64);
}

/** A `side` × `side` RGBA texture whose pixels vary, so a wrong copy shows. */
export function textureRecord(side: number, srgb = true): TextureRecord {
  const pixels = new Uint8Array(side * side * 4);
  for (let i = 0; i < pixels.length; i += 1) pixels[i] = (i * 31 + (i >> 12)) & 255;
  return { pixels, width: side, height: side, wrapS: 1000, wrapT: 1001, srgb };
}

export function materialRecord(fields: Partial<MaterialRecord> = {}): MaterialRecord {
  return { color: '#336699', metalness: 0.25, roughness: 0.75, opacity: 1, side: 0, ...fields };
}

/**
 * A flat indexed grid of `triangles` triangles (an even number) in the XY plane, one unit per
 * cell, facing +Z, with texture coordinates; the materials share its triangles in two halves
 * when there are two.
 */
export function gridMesh(triangles: number, materials: MaterialRecord[] = [materialRecord()]): ImportedMesh {
  const cells = triangles / 2;
  const columns = Math.ceil(Math.sqrt(cells));
  const rows = Math.ceil(cells / columns);
  const vertices = (columns + 1) * (rows + 1);
  const positions = new Float32Array(vertices * 3);
  const normals = new Float32Array(vertices * 3);
  const uv = new Float32Array(vertices * 2);
  for (let y = 0, v = 0; y <= rows; y += 1) {
    for (let x = 0; x <= columns; x += 1, v += 1) {
      positions.set([x / columns, y / rows, 0], v * 3);
      normals.set([0, 0, 1], v * 3);
      uv.set([x / columns, y / rows], v * 2);
    }
  }
  const indices = new Uint32Array(triangles * 3);
  for (let c = 0; c < cells; c += 1) {
    const x = c % columns;
    const y = Math.floor(c / columns);
    const a = y * (columns + 1) + x;
    const b = a + 1;
    const d = a + columns + 1;
    indices.set([a, b, d + 1, a, d + 1, d], c * 6);
  }
  const half = Math.floor(triangles / 2) * 3;
  const groups =
    materials.length > 1
      ? [
          { start: 0, count: half, materialIndex: 0 },
          { start: half, count: triangles * 3 - half, materialIndex: 1 },
        ]
      : [];
  return { primitives: [{ positions, normals, uv, indices, groups, materials }], triangles };
}

/**
 * The largest textured asset the import allows: 150,000 triangles and two distinct 2048²
 * textures (32 MiB of pixels, the texture budget), the metallic-roughness one in two slots.
 */
export function largestTexturedMesh(): ImportedMesh {
  const colour = textureRecord(2048, true);
  const data = textureRecord(2048, false);
  return gridMesh(150_000, [
    materialRecord({ maps: { map: colour, roughnessMap: data, metalnessMap: data } }),
    materialRecord({ color: '#ffffff', maps: { map: colour } }),
  ]);
}

/** An asset record as `buildInWorker` reads it, sized like the import sizes it (no source file here). */
export function buildAssetOf(id: string, mesh: ImportedMesh, bytes = decodedTextureBytes(mesh) + geometryBytes(mesh)) {
  return { id, bytes, primitives: mesh.primitives, triangles: mesh.triangles };
}
