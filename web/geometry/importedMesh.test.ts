import { describe, expect, it } from 'vitest';
import {
  decodedTextureBytes,
  validateImportedMesh,
  type ImportedMesh,
  type MaterialRecord,
  type MeshPrimitive,
  type TextureRecord,
} from './importedMesh';

const material = (): MaterialRecord => ({ color: '#B0b4bb', metalness: 0, roughness: 1, opacity: 1, side: 0 });

/** A triangle soup of `triangles` triangles, all at the origin side of x. */
function soup(triangles: number, extra: Partial<MeshPrimitive> = {}): MeshPrimitive {
  const n = triangles * 3;
  return {
    positions: new Float32Array(3 * n).map((_, i) => i % 7),
    normals: new Float32Array(3 * n),
    groups: [],
    materials: [material()],
    ...extra,
  };
}

const mesh = (...primitives: MeshPrimitive[]): ImportedMesh => ({ primitives, triangles: 0 });

const texture = (side: number, pixels = new Uint8Array(side * side * 4)): TextureRecord => ({
  pixels,
  width: side,
  height: side,
  wrapS: 1000,
  wrapT: 1001,
  srgb: true,
});

const withMaps = (maps: MaterialRecord['maps']): ImportedMesh => mesh(soup(1, { materials: [{ ...material(), maps }] }));

describe('validateImportedMesh', () => {
  it('counts triangles of soups and indexed primitives', () => {
    expect(validateImportedMesh(mesh(soup(1)))).toBe(1);
    expect(validateImportedMesh(mesh(soup(2), soup(1, { indices: new Uint32Array([0, 1, 2, 2, 1, 0]) })))).toBe(4);
  });

  it('accepts exactly 150,000 triangles and refuses one more', () => {
    expect(validateImportedMesh(mesh(soup(100_000), soup(50_000)))).toBe(150_000);
    expect(() => validateImportedMesh(mesh(soup(100_000), soup(50_001)))).toThrow(
      'Import supports at most 150,000 triangles per asset.',
    );
  });

  const fourVertices = () => ({ positions: new Float32Array(12), normals: new Float32Array(12) });
  const twoMaterials = [material(), material()];

  it.each<[string, unknown, string]>([
    ['no primitives', { primitives: [] }, 'An imported asset must contain 1–128 meshes.'],
    ['129 primitives', mesh(...Array.from({ length: 129 }, () => soup(1))), 'An imported asset must contain 1–128 meshes.'],
    ['plain-array positions', mesh(soup(1, { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] as never })), 'Invalid imported vertices.'],
    ['two vertices', mesh(soup(1, { positions: new Float32Array(6), normals: new Float32Array(6) })), 'Invalid imported vertices.'],
    ['a NaN position', mesh(soup(1, { positions: new Float32Array(9).fill(Number.NaN) })), 'Imported geometry contains invalid attributes.'],
    ['short normals', mesh(soup(1, { normals: new Float32Array(6) })), 'Imported geometry contains invalid attributes.'],
    ['uv of 3 per vertex', mesh(soup(1, { uv: new Float32Array(9) })), 'Imported geometry contains invalid attributes.'],
    ['RGBA colours without a size', mesh(soup(1, { colors: new Float32Array(12) })), 'Imported geometry contains invalid attributes.'],
    ['no normals', mesh(soup(1, { normals: undefined as never })), 'Imported geometry must be finite and within 10 km of its origin.'],
    [
      'a vertex at x = 10,000.5 m',
      mesh(soup(1, { positions: new Float32Array([10_000.5, 0, 0, 0, 0, 0, 0, 1, 0]) })),
      'Imported geometry must be finite and within 10 km of its origin.',
    ],
    ['colour size 2', mesh(soup(1, { colors: new Float32Array(6), colorSize: 2 as never })), 'Invalid vertex colors.'],
    ['16-bit indices', mesh(soup(1, { indices: new Uint16Array([0, 1, 2]) as never })), 'Imported geometry has invalid face indices.'],
    ['an index past the vertices', mesh(soup(1, { indices: new Uint32Array([0, 1, 3]) })), 'Imported geometry has invalid face indices.'],
    ['four vertices without indices', mesh({ ...soup(1), ...fourVertices() }), 'Only triangle meshes can be imported.'],
    ['no materials', mesh(soup(1, { materials: [] })), 'Invalid imported materials.'],
    ['a three-digit colour', mesh(soup(1, { materials: [{ ...material(), color: '#fff' }] })), 'Invalid imported materials.'],
    ['side 3', mesh(soup(1, { materials: [{ ...material(), side: 3 as never }] })), 'Invalid imported materials.'],
    ['normal scale beyond 100', mesh(soup(1, { materials: [{ ...material(), normalScale: [1, 101] }] })), 'Invalid imported materials.'],
    ['a group past the elements', mesh(soup(1, { groups: [{ start: 0, count: 6, materialIndex: 0 }] })), 'Invalid imported material groups.'],
    ['a group not on a triangle', mesh(soup(2, { groups: [{ start: 1, count: 3, materialIndex: 0 }] })), 'Invalid imported material groups.'],
    [
      'a group using material 2 of two',
      mesh(soup(1, { materials: twoMaterials, groups: [{ start: 0, count: 3, materialIndex: 2 }] })),
      'Invalid imported material groups.',
    ],
    ['two materials without groups', mesh(soup(1, { materials: twoMaterials })), 'Imported material groups are missing.'],
    ['no triangles', mesh(soup(1, { indices: new Uint32Array(0) })), 'Import supports at most 150,000 triangles per asset.'],
  ])('refuses %s', (_, value, message) => {
    expect(() => validateImportedMesh(value)).toThrow(message);
  });

  // Each of a triangle's nine coordinates in turn, so a bad value in any place of a scan is met.
  const negativeNaNBits = 0xffc00000 | 0;
  it.each<[string, 'positions' | 'normals', number | 'negative NaN', string | undefined]>([
    ['a position at −10,000 m', 'positions', -10_000, undefined],
    ['a position at −10,000.5 m', 'positions', -10_000.5, 'Imported geometry must be finite and within 10 km of its origin.'],
    ['a position at −Infinity', 'positions', Number.NEGATIVE_INFINITY, 'Imported geometry contains invalid attributes.'],
    ['a position that is a NaN with its sign bit set', 'positions', 'negative NaN', 'Imported geometry contains invalid attributes.'],
    ['a normal at −Infinity', 'normals', Number.NEGATIVE_INFINITY, 'Imported geometry contains invalid attributes.'],
    ['a normal that is a NaN with its sign bit set', 'normals', 'negative NaN', 'Imported geometry contains invalid attributes.'],
  ])('judges %s in every place of the array', (_, field, value, message) => {
    for (let at = 0; at < 9; at += 1) {
      const primitive = soup(1);
      if (value === 'negative NaN') new Int32Array(primitive[field].buffer)[at] = negativeNaNBits;
      else primitive[field][at] = value;
      if (message === undefined) expect(validateImportedMesh(mesh(primitive))).toBe(1);
      else expect(() => validateImportedMesh(mesh(primitive)), `at ${at}`).toThrow(message);
    }
  });

  it('accepts every optional field that meets its rule', () => {
    const primitive = soup(2, {
      uv: new Float32Array(12),
      colors: new Float32Array(24),
      colorSize: 4,
      groups: [
        { start: 0, count: 3, materialIndex: 0 },
        { start: 3, count: 3, materialIndex: 1 },
      ],
      materials: [
        { ...material(), emissive: '#000000', alphaTest: 0.5, normalScale: [1, -1], maps: { map: texture(2) } },
        material(),
      ],
    });
    expect(validateImportedMesh(mesh(primitive))).toBe(2);
  });
});

describe('decoded texture budget', () => {
  const full = 2048;

  it('fits two distinct 2048 × 2048 textures exactly and refuses a third', () => {
    expect(decodedTextureBytes(withMaps({ map: texture(full), normalMap: texture(full) }))).toBe(33_554_432);
    expect(() => validateImportedMesh(withMaps({ map: texture(full), normalMap: texture(full), emissiveMap: texture(full) }))).toThrow(
      'Decoded textures exceed 32 MB.',
    );
  });

  it('counts a pixel buffer used in three slots once', () => {
    const shared = new Uint8Array(full * full * 4);
    const maps = { map: texture(full), roughnessMap: texture(full, shared), metalnessMap: texture(full, shared), emissiveMap: texture(full, shared) };
    expect(decodedTextureBytes(withMaps(maps))).toBe(33_554_432);
  });

  it.each<[string, Partial<TextureRecord> | { [key: string]: unknown }]>([
    ['a side over 2048', { width: 2049, height: 1, pixels: new Uint8Array(2049 * 4) }],
    ['a pixel count that does not match', { pixels: new Uint8Array(15) }],
    ['clamped pixels', { pixels: new Uint8ClampedArray(16) as never }],
    ['an unknown wrap mode', { wrapS: 33071 as never }],
    ['a missing colour-space flag', { srgb: undefined as never }],
  ])('refuses %s', (_, change) => {
    expect(() => validateImportedMesh(withMaps({ map: { ...texture(2), ...change } as TextureRecord }))).toThrow('Invalid imported texture.');
  });

  it('refuses a texture in an unknown slot', () => {
    expect(() => validateImportedMesh(withMaps({ aoMap: texture(2) } as never))).toThrow('Invalid imported texture.');
  });
});
