import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import type { ImportSettings, MeshPrimitive } from './importedMesh';
import { unreadableFacetMessage } from './asciiStl';
import { checkStl, isBinaryStl } from './stl';
import { asciiStl, binaryStl, gridTriangles, soupArea, type Triangle } from './testModels';
import { readerTimeoutMs, readWithAssimp } from './testReaders';

/** Models of Debian's assimp-testmodels package, read where it installs them. */
const assimpStl = (name: string) => readFileSync(`/usr/share/assimp/models/STL/${name}`);

const metres: ImportSettings = { format: 'stl', unit: 'm', up: 'y' };
const bufferOf = (bytes: Uint8Array) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
const importStl = async (bytes: Uint8Array | string, settings = metres) =>
  importFile(bufferOf(typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes), settings);

const triangle: Triangle = [[0, 0, 0], [1, 0, 0], [0, 1, 0]];

function bounds(primitive: MeshPrimitive): number[][] {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  primitive.positions.forEach((value, i) => {
    min[i % 3] = Math.min(min[i % 3] as number, value);
    max[i % 3] = Math.max(max[i % 3] as number, value);
  });
  return [min, max];
}

describe('STL classification', () => {
  const ascii = (text: string) => new TextEncoder().encode(text);

  // The reader's own rule: exact binary size first, then "solid" at offsets 0 to 4, else binary.
  it.each<[string, Uint8Array, boolean]>([
    ['a binary file whose header begins with "solid"', binaryStl([triangle], { header: 'solid by some exporter' }), true],
    ['an ASCII file', ascii(asciiStl([[triangle]])), false],
    ['an ASCII file after a byte order mark', ascii(`\ufeff${asciiStl([[triangle]])}`), false],
    ['an ASCII file after four spaces', ascii(`    ${asciiStl([[triangle]])}`), false],
    ['an ASCII file after five spaces', ascii(`     ${asciiStl([[triangle]])}`), true],
    ['a headerless tiny file', ascii('solid'), false],
  ])('reads %s as binary: %s', (_, bytes, binary) => {
    expect(isBinaryStl(bytes)).toBe(binary);
  });

  it('refuses an ASCII file the reader would take for binary at once, before reading it', () => {
    // Read as binary, its count word is text: some 1.9 billion triangles.
    const indented = new TextEncoder().encode(`\n\n\n\n\n\n${asciiStl([gridTriangles(4)])}`);
    expect(() => checkStl(indented)).toThrow('Invalid STL or too many triangles.');
  });

  it.each<[string, Uint8Array, string]>([
    ['a binary count of 0', binaryStl([], { header: 'empty' }), 'Invalid STL or too many triangles.'],
    ['a count past the end of the file', binaryStl([triangle], { count: 2 }), 'Invalid STL or too many triangles.'],
    ['150,001 binary triangles', binaryStl([], { count: 150_001 }), 'Invalid STL or too many triangles.'],
    ['an ASCII file without facets', new TextEncoder().encode('solid nothing\nendsolid nothing\n'), 'STL contains no triangles.'],
    ['150,001 ASCII facets', new TextEncoder().encode(`solid big\n${'facet normal 0 0 1\n'.repeat(150_001)}endsolid`), 'STL exceeds the triangle limit.'],
  ])('refuses %s', (_, bytes, message) => {
    expect(() => checkStl(bytes)).toThrow(message);
  });

  it('accepts exactly 150,000 binary triangles, and extra bytes after the last record', () => {
    const full = binaryStl([], { count: 150_000 });
    const sized = new Uint8Array(84 + 50 * 150_000 + 7);
    sized.set(full);
    expect(() => checkStl(sized)).not.toThrow();
  });
});

describe('STL import', () => {
  it('reads the binary and ASCII copies of one real model into the same triangles and bounds', async () => {
    const binary = (await importStl(assimpStl('Spider_binary.stl'))).primitives[0] as MeshPrimitive;
    const ascii = (await importStl(assimpStl('Spider_ascii.stl'))).primitives[0] as MeshPrimitive;
    expect(binary.positions.length / 9).toBe(1368);
    expect(ascii.positions.length / 9).toBe(1368);
    binary.positions.forEach((value, i) => expect(ascii.positions[i]).toBeCloseTo(value, 5));
    const [min, max] = bounds(binary);
    expect(min).toEqual([expect.closeTo(-3.114895, 5), -4, expect.closeTo(-1.649329, 5)]);
    expect(max).toEqual([expect.closeTo(3.114895, 5), 4, expect.closeTo(1.649329, 5)]);
  });

  it('gives every vertex whose stored normal is 0,0,0 the face normal (a real file stores only zeros)', async () => {
    const wuson = (await importStl(assimpStl('Wuson.stl'))).primitives[0] as MeshPrimitive;
    expect(wuson.positions.length / 9).toBe(3732);
    for (let v = 0; v < wuson.normals.length; v += 3) {
      expect(Math.hypot(wuson.normals[v] as number, wuson.normals[v + 1] as number, wuson.normals[v + 2] as number)).toBeCloseTo(1, 5);
    }
  });

  it.each<[string, Uint8Array | string]>([
    ['binary 0,0,0', binaryStl([[[0, 0, 0], [0, 0, 1], [0, 1, 0]]], { normal: [0, 0, 0] })],
    ['binary NaN', binaryStl([[[0, 0, 0], [0, 0, 1], [0, 1, 0]]], { normal: [Number.NaN, 0, 0] })],
    ['ASCII 0 0 0', asciiStl([[[[0, 0, 0], [0, 0, 1], [0, 1, 0]]]], '0 0 0')],
  ])('replaces a %s stored normal by the right-hand face normal', async (_, file) => {
    const { normals } = (await importStl(file)).primitives[0] as MeshPrimitive;
    expect(Array.from(normals)).toEqual([-1, 0, 0, -1, 0, 0, -1, 0, 0]);
  });

  it('keeps a valid stored normal as stored', async () => {
    const { normals } = (await importStl(binaryStl([triangle], { normal: [0, 0.6, 0.8] }))).primitives[0] as MeshPrimitive;
    expect(Array.from(normals.slice(0, 3))).toEqual([0, expect.closeTo(0.6, 6), expect.closeTo(0.8, 6)]);
  });

  it('imports an ASCII file of several "solid" blocks with every block on the one material', async () => {
    const mesh = await importStl(assimpStl('triangle_with_two_solids.stl'));
    const primitive = mesh.primitives[0] as MeshPrimitive;
    expect(mesh.triangles).toBe(2);
    expect(primitive.groups).toEqual([
      { start: 0, count: 3, materialIndex: 0 },
      { start: 3, count: 3, materialIndex: 0 },
    ]);
    expect(primitive.materials).toHaveLength(1);
  });

  it('reads an ASCII file shorter than a binary header', async () => {
    const tiny = 'solid\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\nendsolid';
    expect(tiny.length).toBeLessThan(84);
    expect((await importStl(tiny)).triangles).toBe(1);
  });

  it('gives the STL material and, with a COLOR= header, per-face vertex colours', async () => {
    const header = new Uint8Array(80);
    header.set(new TextEncoder().encode('COLOR='), 10);
    header.set([255, 0, 0, 255], 16);
    const file = binaryStl([triangle, triangle]);
    file.set(header);
    new DataView(file.buffer).setUint16(84 + 48, 0x7c00, true); // first face: blue 31, red 0, green 0
    new DataView(file.buffer).setUint16(134 + 48, 0x8000, true); // second face: the header's default
    const primitive = (await importStl(file)).primitives[0] as MeshPrimitive;
    expect(primitive.materials).toEqual([
      { color: '#b0b4bb', metalness: 0, roughness: 1, opacity: 1, side: 0, emissive: '#000000', alphaTest: 0, normalScale: [1, 1] },
    ]);
    expect(primitive.colorSize).toBe(3);
    expect(Array.from(primitive.colors?.slice(0, 3) ?? [])).toEqual([0, 0, 1]);
    expect(Array.from(primitive.colors?.slice(9, 12) ?? [])).toEqual([1, 0, 0]);
  });

  it('reads millimetres with Z up: a vertex at (10, 0, 20) mm lands at (0.01, 0.02, 0) m', async () => {
    const file = binaryStl([[[10, 0, 20], [20, 0, 20], [10, 0, 30]]]);
    const { positions } = (await importStl(file, { format: 'stl', unit: 'mm', up: 'z' })).primitives[0] as MeshPrimitive;
    expect(Array.from(positions.slice(0, 3))).toEqual([expect.closeTo(0.01, 7), expect.closeTo(0.02, 7), 0]);
  });
});

describe('STL files that other programs read', () => {
  it.each(readdirSync('/usr/share/assimp/models/STL'))(
    'reads the real file %s into the triangles assimp reads',
    async (name) => {
      const file = assimpStl(name);
      const mesh = await importStl(file);
      const byAssimp = (await readWithAssimp(file, 'model.stl')).flatMap((m) => m.triangles);
      expect(mesh.triangles).toBe(byAssimp.length / 9);
      // assimp writes its numbers to six significant digits: the areas agree to a few parts in a million.
      expect(soupArea(mesh.primitives.flatMap((p) => Array.from(p.positions))) / soupArea(byAssimp)).toBeCloseTo(1, 5);
    },
    readerTimeoutMs,
  );
});

describe('ASCII STL files that other programs read', () => {
  const facet = (z: number, secondXY = '1 0') =>
    `facet normal 0 0 1\n outer loop\n  vertex 0 0 ${z}\n  vertex ${secondXY} ${z}\n  vertex 0 1 ${z}\n endloop\nendfacet\n`;
  const corners = (count: number) => Array.from({ length: count }, (_, i) => `  vertex ${i % 2} ${i > 1 ? 1 : 0} 0\n`).join('');
  const facetOf = (count: number) => `facet normal 0 0 1\n outer loop\n${corners(count)} endloop\nendfacet\n`;

  it.each<[string, string, number]>([
    ['without "endsolid"', `solid open\n${facet(0)}${facet(1)}`, 2],
    ['without "endsolid", shorter than a binary header', 'solid\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet', 1],
    ['of two blocks, the second left open', `solid a\n${facet(0)}endsolid a\nsolid b\n${facet(1)}${facet(2)}`, 3],
    ['of three closed blocks', `solid a\n${facet(0)}endsolid a\nsolid b\n${facet(1)}endsolid b\nsolid c\n${facet(2)}endsolid c\n`, 3],
    ['with old Mac line endings', `solid mac\n${facet(0)}endsolid mac\n`.replaceAll('\n', '\r'), 1],
    ['with old Mac line endings, without "endsolid"', `solid mac\n${facet(0)}${facet(1)}`.replaceAll('\n', '\r'), 2],
    ['with CRLF endings, without "endsolid"', `solid dos\n${facet(0)}`.replaceAll('\n', '\r\n'), 1],
    ['with CRLF endings', `solid dos\n${facet(0)}${facet(1)}endsolid dos\n`.replaceAll('\n', '\r\n'), 2],
    ['named "facet normal"', `solid facet normal\n${facet(0)}${facet(1)}endsolid facet normal\n`, 2],
    ['with a facet after its last "endsolid"', `solid a\n${facet(0)}endsolid a\n${facet(1)}`, 1],
    ['with text and bytes after its last "endsolid"', `solid a\n${facet(0)}endsolid a\nsaved by a tool\n\0\0\0facet normal 0 0 1\n`, 1],
    ['with a facet left without "endfacet"', `solid a\n${facet(0).replace('endfacet\n', '')}${facet(1)}endsolid a\n`, 2],
    ['separated by tabs', `solid\ttabs\n${facet(0)}endsolid\ttabs\n`.replaceAll(' ', '\t'), 1],
    ['with signs, exponents and bare points', `solid e\n${facet(0)}endsolid e\n`.replace('vertex 0 0 0', 'vertex +1.5e-1 -0 .5').replace('vertex 1 0 0', 'vertex 1. 1E+0 2e-1'), 1],
    ['written on one line', `solid line ${facet(0)}endsolid line`.replaceAll('\n', ' '), 1],
  ])(
    'reads one %s as assimp does',
    async (_, text, triangles) => {
      const mesh = await importStl(text);
      const byAssimp = (await readWithAssimp(new TextEncoder().encode(text), 'model.stl')).flatMap((m) => m.triangles);
      expect([mesh.triangles, byAssimp.length / 9]).toEqual([triangles, triangles]);
      expect(soupArea(mesh.primitives[0]!.positions)).toBeCloseTo(soupArea(byAssimp), 6);
    },
    readerTimeoutMs,
  );

  // Three facets that each lose a vertex leave six: two whole triangles of the wrong corners,
  // unless every facet is held to its three vertices.
  it.each<[string, string]>([
    ['a vertex of two numbers', '1'],
    ['a word for a number', '1 abc'],
    ['a number with two points', '1.0.0 0'],
    ['a decimal comma', '1,5 0'],
    ['a hexadecimal number', '0x1 0'],
  ])('refuses facets with %s, with or without "endsolid"', async (_, secondXY) => {
    const facets = `solid bad\n${facet(0, secondXY)}${facet(1, secondXY)}${facet(2, secondXY)}`;
    await expect(importStl(facets)).rejects.toThrow(unreadableFacetMessage);
    await expect(importStl(`${facets}endsolid bad\n`)).rejects.toThrow(unreadableFacetMessage);
  });

  // A facet is read whole or not at all: corners never shift into the next facet's triangle.
  // Beside each, what assimp makes of the file: it refuses a facet short of a corner, finds no
  // triangles where there are no facets, and keeps the first three corners of a facet of four.
  it.each<[string, string, string, number | 'refuses']>([
    ['a facet of four vertices', `solid a\n${facetOf(4)}endsolid a\n`, unreadableFacetMessage, 1],
    ['a facet of two vertices', `solid a\n${facetOf(2)}endsolid a\n`, unreadableFacetMessage, 'refuses'],
    ['a facet of four vertices next to one of two', `solid a\n${facetOf(4)}${facetOf(2)}endsolid a\n`, unreadableFacetMessage, 'refuses'],
    ['a vertex outside every facet', `solid a\n${facet(0)}${corners(1)}endsolid a\n`, unreadableFacetMessage, 1],
    ['a solid named "facet normal" without facets', 'solid facet normal\nendsolid facet normal\n', 'STL contains no triangles.', 0],
    ['facets only after "endsolid"', `solid a\nendsolid a\n${facet(0)}`, 'STL contains no triangles.', 0],
    ['upper-case keywords', `solid a\n${facet(0).toUpperCase()}endsolid a\n`, 'STL contains no triangles.', 0],
    // Without "solid" at its start the file is binary to every reader, its count word text.
    ['a facet without any "solid"', facet(0), 'Invalid STL or too many triangles.', 'refuses'],
  ])(
    'refuses %s',
    async (_, text, message, byAssimp) => {
      await expect(importStl(text)).rejects.toThrow(message);
      const assimp = await readWithAssimp(new TextEncoder().encode(text), 'model.stl').then(
        (meshes) => meshes.flatMap((m) => m.triangles).length / 9,
        () => 'refuses' as const,
      );
      expect(assimp).toBe(byAssimp);
    },
    readerTimeoutMs,
  );
});
