import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { describe, expect, it } from 'vitest';
import { convertLoadedTree } from './importConversion';
import type { ImportSettings, MeshPrimitive } from './importedMesh';
import { parseObj } from './parseObj';
import { settleObjFaces } from './settleObjFaces';
import { assimpObjFiles, bits } from './testObj';

const settingsList: Pick<ImportSettings, 'unit' | 'up'>[] = [
  { unit: 'm', up: 'y' },
  { unit: 'mm', up: 'z' },
  { unit: 'in', up: 'y' },
];

/**
 * What three.js's reader and the common conversion make of the text, its faces made plain first
 * (the path of the files `parseObj` leaves), or the sentence they fail with.
 */
function byReader(text: string, settings: Pick<ImportSettings, 'unit' | 'up'>, settle = true) {
  try {
    return bits(convertLoadedTree(new OBJLoader().parse(settle ? settleObjFaces(text) : text), settings));
  } catch (error) {
    return (error as Error).message;
  }
}

/** An L of six corners in the XY plane, its inner corner the fourth. */
const lShape = 'v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n';

describe('parseObj', () => {
  it('meets the real test files', () => expect(assimpObjFiles.length).toBeGreaterThan(15));

  // Vertex colours, lines and points, and a face that mixes corner forms stay with three.js's reader.
  const declined = ['cube_with_vertexcolors.obj', 'cube_with_vertexcolors_uni.obj', 'malformed.obj', 'testmixed.obj'];

  // The one polygon of the first two is concave, the fan from its first corner reaching outside
  // it; the faces of the third name vertices that do not exist, which is now said.
  const readDifferently = ['concave_polygon.obj', 'space_in_material_name.obj', 'malformed.obj'];

  it.each(assimpObjFiles)('reads the real file %s exactly as three.js reads it, or leaves it to three.js', (name, text) => {
    for (const settings of settingsList) {
      const fast = parseObj(text, settings);
      expect(fast === undefined).toBe(declined.includes(name));
      if (fast) expect(bits(fast)).toEqual(byReader(text, settings));
    }
    // Plain faces change nothing for three.js's reader where its fan is right.
    if (!readDifferently.includes(name)) expect(byReader(text, settingsList[0]!)).toEqual(byReader(text, settingsList[0]!, false));
  });

  it.each([
    ['CRLF endings, comments and tabs', '# box\r\nv 0 0 0\r\nv\t1 0 0 \r\nv 0 1 0\r\nv 0 0 1\r\nf 1 2 3\r\nf 1 3 4\r\n'],
    ['negative references and all corner forms', 'v 0 0 0\nv 2 0 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nf -3/-3 -2/-2 -1/-1\nf 1//1 2//1 3//1\nf 1/1/1 2/2/1 3/3/1\nf 1 2 3\n'],
    ['numbers in every written form', 'v -0 1e-3 .5\nv 1.000000000000000000001 2E2 -3.\nv 123456789012345678 0.1234567890123456789 +7\nf 1 2 3\n'],
    ['faces before the first group, a material carried into the next object', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\ng a\nusemtl red\nf 1 2 4\ng b\nf 1 3 4\nusemtl blue\nf 2 3 4\no c\nusemtl\nusemtl  \nf 1 2 3\n'],
    ['a material section without faces, and an empty group', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nusemtl b\nf 1 2 3\nusemtl c\ng\ng e\ns off\nmtllib x.mtl\nf 3 2 1\n'],
    ['concave polygons with texture coordinates and normals', `${lShape}vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nf 3/1/1 4/2/1 5/3/1 6/1/1 1/2/1 2/3/1\nf -2/1 -1/2 -6/3 -5/1 -4/2 -3/3\n`],
  ])('reads %s as three.js reads it', (_, text) => {
    for (const settings of settingsList) expect(bits(parseObj(text, settings))).toEqual(byReader(text, settings));
  });

  it.each([
    ['vertex colours', 'v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 0 1 0 1 0 0\nf 1 2 3\n'],
    ['a reference past the last vertex', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n'],
    ['a reference that is not a whole number', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3.0\n'],
    ['corners of different forms', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2 3\n'],
    ['a continued line', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n3\n'],
    ['a line element', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2\n'],
    ['non-breaking space between numbers', 'v 0\u00a00 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n'],
  ])('leaves %s to three.js', (_, text) => {
    expect(parseObj(text, { unit: 'm', up: 'y' })).toBeUndefined();
  });
});
