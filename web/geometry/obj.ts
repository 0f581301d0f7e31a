/** The OBJ front end of model import: a cheap pre-check, then the fast reader or three.js's OBJ reader. */
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { maxAssetTriangles } from '../scene/limits';
import { disposeTree } from './disposeTree';
import { convertLoadedTree } from './importConversion';
import type { ImportSettings, MeshPrimitive } from './importedMesh';
import { isWhiteSpace } from './objText';
import { parseObj } from './parseObj';
import { settleObjFaces } from './settleObjFaces';

const maxObjVertices = 450_000;
const maxObjAttributes = 450_000;
const maxObjGroups = 512;
const maxObjFaceVertices = 256;

/** White space separated words of `text` from `from` to `end`, counting stops once above `limit`. */
function countWords(text: string, from: number, end: number, limit: number): number {
  let count = 0;
  let inWord = false;
  for (let at = from; at < end && count <= limit; at++) {
    const space = isWhiteSpace(text.charCodeAt(at));
    if (!space && !inWord) count += 1;
    inWord = !space;
  }
  return count;
}

/** End of the word that starts at `from`. */
function wordEnd(text: string, from: number, end: number): number {
  let at = from;
  while (at < end && !isWhiteSpace(text.charCodeAt(at))) at++;
  return at;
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
    let at = start;
    while (at < end && isWhiteSpace(source.charCodeAt(at))) at++;
    const first = at < end ? source.charAt(at) : '';
    if (first === 'v') {
      const length = wordEnd(source, at, end) - at;
      const keyword = length === 1 ? 'v' : length === 2 ? source.slice(at, at + 2) : '';
      if (keyword === 'v' && ++vertices > maxObjVertices) throw new Error('OBJ exceeds the vertex limit.');
      if ((keyword === 'vn' && ++normals > maxObjAttributes) || (keyword === 'vt' && ++uvs > maxObjAttributes)) {
        throw new Error('OBJ exceeds the attribute limit.');
      }
    } else if (first === 'f') {
      const corners = countWords(source, at + 1, end, maxObjFaceVertices);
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
 * The text with every line ending a line feed when it holds old Mac endings (a carriage return
 * alone); CRLF and LF text as it is, since both readers take CRLF as they take LF. (Looking for
 * a carriage return first spares LF text the longer search.)
 */
function withLineFeeds(text: string): string {
  if (!text.includes('\r') || !/\r(?!\n)/.test(text)) return text;
  return text.replace(/\r\n?/g, '\n');
}

/**
 * Checks and reads an OBJ file (UTF-8) into primitives in metres, +Y up, one per object. Common
 * files are read by the fast reader; the others by three.js's OBJ reader, after their faces are
 * made plain for it, and the common conversion, which give the same result. Material libraries
 * are never read: every material section is the same plain white material.
 */
export function importObj(buffer: ArrayBuffer, settings: Pick<ImportSettings, 'unit' | 'up'>): MeshPrimitive[] {
  const text = withLineFeeds(new TextDecoder().decode(buffer));
  checkObj(text);
  const primitives = parseObj(text, settings);
  if (primitives) return primitives;
  const root = new OBJLoader().parse(settleObjFaces(text));
  try {
    return convertLoadedTree(root, settings);
  } finally {
    disposeTree(root);
  }
}
