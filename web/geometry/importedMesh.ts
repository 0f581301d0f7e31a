/**
 * Imported mesh assets: the records that import produces, the library stores and the builder
 * draws, and the one rule set every stage applies before trusting one.
 */
import { maxAssetTriangles, textureBudgetBytes } from '../scene/limits';
import type { DisplayUnit } from '../scene/units';

export type ImportFormat = 'glb' | 'stl' | 'obj';
export type UpAxis = 'y' | 'z';

/** Key order `format`, `unit`, `up` matters: its JSON text is part of the asset id. */
export interface ImportSettings {
  format: ImportFormat;
  /** Unit of the source coordinates. */
  unit: DisplayUnit;
  /** Up axis of the source. */
  up: UpAxis;
}

export interface MaterialGroup {
  start: number;
  count: number;
  materialIndex: number;
}

export const textureSlots = ['map', 'normalMap', 'roughnessMap', 'metalnessMap', 'emissiveMap'] as const;
export type TextureSlot = (typeof textureSlots)[number];

/** three.js wrap constants: repeat, clamp to edge, mirrored repeat. */
export type WrapMode = 1000 | 1001 | 1002;

export interface TextureRecord {
  /** RGBA, row after row as decoded (no vertical flip). */
  pixels: Uint8Array;
  width: number;
  height: number;
  wrapS: WrapMode;
  wrapT: WrapMode;
  /** True for colour data (base colour, emissive), false for data maps. */
  srgb: boolean;
}

export interface MaterialRecord {
  /** sRGB "#rrggbb". */
  color: string;
  metalness: number;
  roughness: number;
  opacity: number;
  /** 0 front, 1 back, 2 both. */
  side: 0 | 1 | 2;
  emissive?: string;
  alphaTest?: number;
  normalScale?: [number, number];
  maps?: Partial<Record<TextureSlot, TextureRecord>>;
}

export interface MeshPrimitive {
  positions: Float32Array;
  normals: Float32Array;
  uv?: Float32Array;
  colors?: Float32Array;
  colorSize?: 3 | 4;
  /** Without indices the vertices form a triangle soup. */
  indices?: Uint32Array;
  groups: MaterialGroup[];
  materials: MaterialRecord[];
}

/** Triangle geometry in metres, +Y up, in the asset's own frame. */
export interface ImportedMesh {
  primitives: MeshPrimitive[];
  triangles: number;
}

/** An imported mesh as the library stores it. */
export interface AssetRecord extends ImportedMesh {
  /** A stored asset is replaced only by a record with a greater value. */
  materialVersion: number;
  /** Lower-case hex SHA-256 of the settings JSON text followed by the source bytes. */
  id: string;
  name: string;
  settings: ImportSettings;
  /** The whole imported file, kept for packaging and re-import. */
  source: Blob;
  /** Size counted against the asset budget. */
  bytes: number;
  createdAt: number;
}

/** Page to import worker; `buffer` is transferred. */
export interface ImportRequest {
  buffer: ArrayBuffer;
  settings: ImportSettings;
}

/** Import worker to page, exactly one. */
export type ImportReply = { mesh: ImportedMesh } | { error: string };

export const maxMeshPrimitives = 128;
const maxPrimitiveMaterials = 128;
const maxMaterialGroups = 512;
/** 450,000 vertices. */
const maxPrimitivePositions = 1_350_000;
const maxCoordinate = 10_000;
const maxTextureSide = 2048;

const hexColour = /^#[0-9a-fA-F]{6}$/;

function fail(message: string): never {
  throw new Error(message);
}

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const isUnit = (value: unknown) => isFiniteNumber(value) && value >= 0 && value <= 1;
const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The bits of +Infinity: a magnitude's bits above these are a NaN's. */
const infinityBits = 0x7f800000;
const oneFloat = new Float32Array(1);
const oneFloatBits = new Int32Array(oneFloat.buffer);

/**
 * The bits of the largest magnitude in `values`, sign cleared. Magnitudes order as these whole
 * numbers do, NaN above Infinity above every finite value, so the scan compares integers; four
 * running maxima let the comparisons overlap instead of each waiting on the one before.
 */
function largestMagnitudeBits(values: Float32Array): number {
  const bits = new Int32Array(values.buffer, values.byteOffset, values.length);
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  let i = 0;
  for (; i + 3 < bits.length; i += 4) {
    const w = (bits[i] as number) & 0x7fffffff;
    const x = (bits[i + 1] as number) & 0x7fffffff;
    const y = (bits[i + 2] as number) & 0x7fffffff;
    const z = (bits[i + 3] as number) & 0x7fffffff;
    if (w > a) a = w;
    if (x > b) b = x;
    if (y > c) c = y;
    if (z > d) d = z;
  }
  for (; i < bits.length; i += 1) {
    const w = (bits[i] as number) & 0x7fffffff;
    if (w > a) a = w;
  }
  return Math.max(a, b, c, d);
}

function allFinite(values: Float32Array): boolean {
  return largestMagnitudeBits(values) < infinityBits;
}

/** The largest absolute value, NaN when any value is NaN, Infinity when any is infinite. */
function largestMagnitude(values: Float32Array): number {
  const bits = largestMagnitudeBits(values);
  if (bits > infinityBits) return Number.NaN;
  oneFloatBits[0] = bits;
  return oneFloat[0] as number;
}

function anyIndexFrom(indices: Uint32Array, count: number): boolean {
  for (let i = 0; i < indices.length; i += 1) if ((indices[i] as number) >= count) return true;
  return false;
}

/**
 * The face rules of a primitive of `vertexCount` vertices: every index names one of them, and the
 * elements (the indices, else the vertices) make whole triangles. Anything that reads corners
 * through the index (normals, winding) must run after this.
 */
export function checkTriangleElements(indices: Uint32Array | undefined, vertexCount: number): void {
  if (indices !== undefined && anyIndexFrom(indices, vertexCount)) fail('Imported geometry has invalid face indices.');
  if ((indices?.length ?? vertexCount) % 3 !== 0) fail('Only triangle meshes can be imported.');
}

function isFloatAttribute(value: unknown, length: number): boolean {
  return value instanceof Float32Array && value.length === length && allFinite(value);
}

function isMaterialRecord(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  const { color, metalness, roughness, opacity, side, emissive, alphaTest, normalScale, maps } = value;
  if (typeof color !== 'string' || !hexColour.test(color)) return false;
  if (!isUnit(metalness) || !isUnit(roughness) || !isUnit(opacity)) return false;
  if (side !== 0 && side !== 1 && side !== 2) return false;
  if (emissive !== undefined && (typeof emissive !== 'string' || !hexColour.test(emissive))) return false;
  if (alphaTest !== undefined && !isUnit(alphaTest)) return false;
  if (
    normalScale !== undefined &&
    !(Array.isArray(normalScale) && normalScale.length === 2 && normalScale.every((v) => isFiniteNumber(v) && Math.abs(v) <= 100))
  ) {
    return false;
  }
  return maps === undefined || isPlainObject(maps);
}

function isMaterialGroup(value: unknown, elements: number, materials: number): boolean {
  if (!isPlainObject(value)) return false;
  const { start, count, materialIndex } = value;
  return (
    Number.isInteger(start) &&
    Number.isInteger(count) &&
    Number.isInteger(materialIndex) &&
    (start as number) >= 0 &&
    (count as number) >= 0 &&
    (start as number) % 3 === 0 &&
    (count as number) % 3 === 0 &&
    (start as number) + (count as number) <= elements &&
    (materialIndex as number) >= 0 &&
    (materialIndex as number) < materials
  );
}

/** Checks one primitive and returns its triangle count; throws the first failing rule's sentence. */
function validatePrimitive(primitive: unknown): number {
  if (!isPlainObject(primitive)) fail('Invalid imported vertices.');
  const { positions, normals, uv, colors, colorSize, indices, groups, materials } = primitive;
  if (
    !(positions instanceof Float32Array) ||
    positions.length % 3 !== 0 ||
    positions.length < 9 ||
    positions.length > maxPrimitivePositions
  ) {
    fail('Invalid imported vertices.');
  }
  const n = positions.length / 3;
  const colourWidth = colorSize === undefined ? 3 : (colorSize as number);
  // One pass: the largest magnitude is NaN when any coordinate is not a number.
  const reach = largestMagnitude(positions);
  if (
    !Number.isFinite(reach) ||
    (normals !== undefined && !isFloatAttribute(normals, 3 * n)) ||
    (uv !== undefined && !isFloatAttribute(uv, 2 * n)) ||
    (colors !== undefined && !isFloatAttribute(colors, colourWidth * n))
  ) {
    fail('Imported geometry contains invalid attributes.');
  }
  if (normals === undefined || reach > maxCoordinate) {
    fail('Imported geometry must be finite and within 10 km of its origin.');
  }
  if (colors !== undefined && colorSize !== 3 && colorSize !== 4) fail('Invalid vertex colors.');
  if (indices !== undefined && !(indices instanceof Uint32Array)) fail('Imported geometry has invalid face indices.');
  checkTriangleElements(indices, n);
  const elements = indices === undefined ? n : indices.length;
  if (
    !Array.isArray(materials) ||
    materials.length === 0 ||
    materials.length > maxPrimitiveMaterials ||
    !materials.every(isMaterialRecord)
  ) {
    fail('Invalid imported materials.');
  }
  if (
    !Array.isArray(groups) ||
    groups.length > maxMaterialGroups ||
    !groups.every((group) => isMaterialGroup(group, elements, materials.length))
  ) {
    fail('Invalid imported material groups.');
  }
  if (materials.length > 1 && groups.length === 0) fail('Imported material groups are missing.');
  return elements / 3;
}

/**
 * The one rule set for an `ImportedMesh`, applied by the import worker, the builder and the
 * reduce worker. Returns the triangle count; throws the first failing rule's sentence.
 */
export function validateImportedMesh(mesh: unknown): number {
  const primitives = isPlainObject(mesh) ? mesh.primitives : undefined;
  if (!Array.isArray(primitives) || primitives.length === 0 || primitives.length > maxMeshPrimitives) {
    fail('An imported asset must contain 1–128 meshes.');
  }
  let triangles = 0;
  for (const primitive of primitives) triangles += validatePrimitive(primitive);
  if (triangles === 0 || triangles > maxAssetTriangles) {
    fail(`Import supports at most ${maxAssetTriangles.toLocaleString()} triangles per asset.`);
  }
  decodedTextureBytes(mesh as ImportedMesh);
  return triangles;
}

const isWrapMode = (value: unknown) => value === 1000 || value === 1001 || value === 1002;
const isTextureSide = (value: unknown) => Number.isInteger(value) && (value as number) >= 1 && (value as number) <= maxTextureSide;

/** Throws "Invalid imported texture." unless the record meets every `TextureRecord` rule. */
export function validateTextureRecord(record: unknown): asserts record is TextureRecord {
  if (
    !isPlainObject(record) ||
    !isTextureSide(record.width) ||
    !isTextureSide(record.height) ||
    !(record.pixels instanceof Uint8Array) ||
    record.pixels.length !== (record.width as number) * (record.height as number) * 4 ||
    !isWrapMode(record.wrapS) ||
    !isWrapMode(record.wrapT) ||
    typeof record.srgb !== 'boolean'
  ) {
    fail('Invalid imported texture.');
  }
}

/** Every texture record of a mesh, slot by slot; a shared record appears once per use. */
function textureRecords(mesh: ImportedMesh): unknown[] {
  const records: unknown[] = [];
  for (const primitive of mesh.primitives) {
    for (const material of primitive.materials) {
      const maps: unknown = material.maps;
      if (maps === undefined) continue;
      for (const [slot, record] of Object.entries(maps as object)) {
        if (!(textureSlots as readonly string[]).includes(slot)) fail('Invalid imported texture.');
        records.push(record);
      }
    }
  }
  return records;
}

/**
 * Decoded texture bytes of a mesh, counting each pixel buffer once (a structured copy keeps a
 * buffer shared by several slots shared, and copies a whole buffer behind any view of it).
 * Validates every texture record and throws above the texture budget.
 */
export function decodedTextureBytes(mesh: ImportedMesh): number {
  const buffers = new Set<ArrayBufferLike>();
  let total = 0;
  for (const record of textureRecords(mesh)) {
    validateTextureRecord(record);
    const buffer = record.pixels.buffer;
    if (buffers.has(buffer)) continue;
    buffers.add(buffer);
    total += buffer.byteLength;
  }
  if (total > textureBudgetBytes) fail('Decoded textures exceed 32 MB.');
  return total;
}

/** Bytes of every vertex and index array of a mesh. */
export function geometryBytes(mesh: ImportedMesh): number {
  let total = 0;
  for (const p of mesh.primitives) {
    for (const array of [p.positions, p.normals, p.uv, p.colors, p.indices]) total += array?.byteLength ?? 0;
  }
  return total;
}
