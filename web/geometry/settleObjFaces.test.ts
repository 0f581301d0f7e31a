import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { describe, expect, it } from 'vitest';
import { convertLoadedTree } from './importConversion';
import { polygonTriangles } from './polygonTriangles';
import { settleObjFaces } from './settleObjFaces';
import { assimpObjFiles, bits } from './testObj';

/**
 * The plain reference: every face of the text rewritten as triangles of resolved references,
 * a texture coordinate or normal kept only where every corner names one that exists.
 */
function settleEveryFace(text: string): string {
  const positions: number[] = [];
  const counts = { vertices: 0, uvs: 0, normals: 0 };
  const resolved = (reference: string | undefined, count: number) => {
    const value = parseInt(reference ?? '', 10);
    const index = value >= 0 ? value - 1 : value + count;
    return Number.isInteger(index) && index >= 0 && index < count ? index : -1;
  };
  const everyCornerOrNone = (references: number[]) => (references.includes(-1) ? references.map(() => -1) : references);
  const faceLines = (line: string) => {
    const words = line.slice(1).trim().split(/\s+/).filter((word) => word.length > 0).map((word) => word.split('/'));
    const vertex = words.map(([reference]) => resolved(reference, counts.vertices));
    if (vertex.includes(-1)) throw new Error('OBJ face refers to a vertex that does not exist.');
    const uv = everyCornerOrNone(words.map(([, reference]) => resolved(reference, counts.uvs)));
    const normal = everyCornerOrNone(words.map(([, , reference]) => resolved(reference, counts.normals)));
    const corner = (k: number) =>
      [vertex[k]! + 1, uv[k] === -1 ? (normal[k] === -1 ? undefined : '') : uv[k]! + 1, normal[k] === -1 ? undefined : normal[k]! + 1]
        .filter((part) => part !== undefined)
        .join('/');
    const points = vertex.flatMap((v) => positions.slice(3 * v, 3 * v + 3));
    const triangles = polygonTriangles(points, vertex.length) ?? vertex.slice(2).flatMap((_, k) => [0, k + 1, k + 2]);
    const lines: string[] = [];
    for (let t = 0; t < triangles.length; t += 3) lines.push(`f ${triangles.slice(t, t + 3).map(corner).join(' ')}`);
    return lines.join('\n');
  };
  return text
    .replace(/\r\n/g, '\n')
    .replace(/\\\n/g, '')
    .split('\n')
    .map((line) => {
      const trimmed = line.trimStart();
      const words = trimmed.split(/\s+/);
      if (words[0] === 'v') positions.push(...[1, 2, 3].map((k) => parseFloat(words[k] ?? '')));
      counts.vertices += words[0] === 'v' ? 1 : 0;
      counts.uvs += words[0] === 'vt' ? 1 : 0;
      counts.normals += words[0] === 'vn' ? 1 : 0;
      return trimmed.startsWith('f') ? faceLines(trimmed) : line;
    })
    .join('\n');
}

/** What three.js's reader and the common conversion make of the text settled by `settle`, or the sentence they fail with. */
function readAfter(settle: (text: string) => string, text: string) {
  try {
    return bits(convertLoadedTree(new OBJLoader().parse(settle(text)), { unit: 'mm', up: 'z' }));
  } catch (error) {
    return (error as Error).message;
  }
}

const square = 'v 0 0 0 1 0 0\nv 2 0 0 0 1 0\nv 2 2 0 0 0 1\nv 0 2 0 1 1 1\n';
const attributes = 'vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n';
/** An L of six corners in the XY plane, its inner corner the fourth, each with a colour. */
const lShape = 'v 0 0 0 1 0 0\nv 2 0 0 1 0 0\nv 2 1 0 0 1 0\nv 1 1 0 0 1 0\nv 1 2 0 0 0 1\nv 0 2 0 0 0 1\n';
/** A convex polygon of `count` corners round the origin. */
const circle = (count: number) =>
  `${Array.from({ length: count }, (_, k) => `v ${Math.cos((2 * Math.PI * k) / count)} ${Math.sin((2 * Math.PI * k) / count)} 0`).join('\n')}\nf ${Array.from({ length: count }, (_, k) => k + 1).join(' ')}\n`;

describe('settleObjFaces', () => {
  // Files the fast reader leaves to three.js's: each must read exactly as when every face is rewritten.
  it.each<[string, string]>([
    ['coloured quads and triangles', `${square}f 1 2 3 4\nf 1 3 4\nf -4 -3 -2 -1\n`],
    ['a coloured concave polygon, fanned right from its inner corner and wrong from its third', `${lShape}f 4 5 6 1 2 3\nf 3 4 5 6 1 2\n`],
    ['a convex polygon of 256 corners', circle(256)],
    ['a line and a point', `${square}f 1 2 3 4\nl 1 2\np 3\n`],
    ['continued lines', `${square}${attributes}f 1/1/1 \\\n2/2/1 3/3/1 \\\r\n4/1/1\r\nv 5 5 \\\n5\nf 5 1 2\n`],
    ['non-ASCII white space and names', `${square}o pièce\u00a0№1\nf\u00a01\u30002 3\u20034\u00a0\nv\u00a03\u00a03 3\nf 5 1 2\n`],
    ['corners mixing forms, first corner with and without parts', `${square}${attributes}f 1/1/1 2 3//1\nf 1 2/2 3/3\nf 1/1 2/2 3\nf 1//2 2//2 3/1/2 4//2\n`],
    ['texture coordinates and normals that do not exist', `${square}${attributes}f 1/5/7 2/5/7 3/5/7\nf 1/1/1 2/2/9 3/3/1\nf 1/0 2/1 3/2\n`],
    ['references written oddly', `${square}${attributes}f +1/01/1.0 2/2e0/-2 3/-1/1abc\nf1 2 3\nf 1/1/1/9 2/2/1/9 3/3/1/9\nf 1// 2// 3//\n`],
    ['a concave polygon of mixed corners', `${lShape}${attributes}f 3/1/1 4 5//1 6/2 1 2\n`],
    ['white space around and between faces', `${square}\n\t f 1 2 3 \t\n   \nf\t4\t3\t1\t\n`],
    ['a face naming a vertex that does not exist', `${square}f 1 2 5\n`],
    ['a face naming vertex 0', `${square}f 0 1 2\n`],
    ['a corner without a vertex', `${square}${attributes}f /1/1 2/2/1 3/3/1\n`],
  ])('reads %s as when every face is rewritten', (_, text) => {
    expect(readAfter(settleObjFaces, text)).toEqual(readAfter(settleEveryFace, text));
  });

  it.each(assimpObjFiles)('reads the real file %s as when every face is rewritten', (_, text) => {
    expect(readAfter(settleObjFaces, text)).toEqual(readAfter(settleEveryFace, text));
  });

  it('leaves a file whose faces the reader reads right as it is, and rewrites only the faces it would misread', () => {
    const plain = `${square}${attributes}f 1 2 3 4\nf 1/1/1 2/2/1 3/3/1\nf 1 2/2 3//1\n`;
    expect(settleObjFaces(plain)).toBe(plain);
    const mixed = `${square}${attributes}f 1 2 3 4\nf 1/1 2 3\nf 4 3 2\n`;
    expect(settleObjFaces(mixed)).toBe(`${square}${attributes}f 1 2 3 4\nf 1 2 3\nf 4 3 2\n`);
  });
});
