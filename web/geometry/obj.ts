/** The OBJ front end of model import: a cheap pre-check, then three.js's OBJ reader. */
import type { Group } from 'three';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { maxAssetTriangles } from '../scene/limits';

const maxObjVertices = 450_000;
const maxObjAttributes = 450_000;
const maxObjGroups = 512;
const maxObjFaceVertices = 256;

/** White space separated words of `text` from `from` on, counting stops once above `limit`. */
function countWords(text: string, from: number, limit: number): number {
  const word = /\S+/g;
  word.lastIndex = from;
  let count = 0;
  while (count <= limit && word.exec(text)) count += 1;
  return count;
}

/**
 * Refuses oversized and faceless OBJ text before any geometry is built. Lines are taken as the
 * reader takes them (CRLF endings, "\" continuations, and any line beginning with "f", "o" or "g"
 * is a face or an object), so no element the reader would build escapes the limits.
 */
export function checkObj(text: string): void {
  let vertices = 0;
  let normals = 0;
  let uvs = 0;
  let groups = 0;
  let faces = 0;
  let triangles = 0;
  const source = text.replace(/\r\n/g, '\n').replace(/\\\n/g, '');
  // Line by line without splitting the whole text first, so that a refusal comes early and cheap.
  for (let start = 0, end = 0; start <= source.length; start = end + 1) {
    end = source.indexOf('\n', start);
    if (end === -1) end = source.length;
    const line = source.slice(start, end).trimStart();
    const first = line.charAt(0);
    if (first === 'v') {
      const keyword = /^\S*/.exec(line)?.[0];
      if (keyword === 'v' && ++vertices > maxObjVertices) throw new Error('OBJ exceeds the vertex limit.');
      if ((keyword === 'vn' && ++normals > maxObjAttributes) || (keyword === 'vt' && ++uvs > maxObjAttributes)) {
        throw new Error('OBJ exceeds the attribute limit.');
      }
    } else if (first === 'f') {
      const corners = countWords(line, 1, maxObjFaceVertices);
      if (corners > maxObjFaceVertices) throw new Error('Triangulate large OBJ polygons before importing.');
      triangles += corners - 2;
      if (corners < 3 || triangles > maxAssetTriangles) throw new Error('OBJ has invalid faces or too many triangles.');
      faces += 1;
    } else if ((first === 'o' || first === 'g') && ++groups > maxObjGroups) {
      throw new Error('OBJ has too many groups.');
    }
  }
  if (faces === 0) throw new Error('OBJ contains no faces.');
}

/**
 * Checks and reads an OBJ file (UTF-8) into a group with one mesh per object. Material libraries
 * are never read: every material section is the same plain white material.
 */
export function loadObj(buffer: ArrayBuffer): Group {
  const text = new TextDecoder().decode(buffer);
  checkObj(text);
  return new OBJLoader().parse(text);
}
