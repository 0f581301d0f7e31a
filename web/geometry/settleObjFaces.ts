/**
 * The faces of an OBJ text made plain for three.js's OBJ reader, which fans every polygon from
 * its first corner and takes a face's texture coordinates and normals from its first corner
 * alone. A face is rewritten only where that reading would be wrong: when the fan does not cover
 * its polygon (`polygonTriangles`), or when its first corner names a texture coordinate or normal
 * that not every corner names. Such a face becomes triangles that cover its polygon, each corner
 * written out with the file's own references resolved, and keeps a texture coordinate or normal
 * only when every corner names one that exists, so a face that mixes corner forms gets a face
 * normal and no texture instead of undefined numbers. Every other line stays as written, which
 * the reader reads as it would read the rewritten face. Lines are taken as the reader takes
 * them: CRLF endings, "\"-continued lines, a face being any line beginning with "f".
 */
import { isDigit, isWhiteSpace, parseFloatOf } from './objText';
import { polygonTriangles } from './polygonTriangles';

export const missingVertexMessage = 'OBJ face refers to a vertex that does not exist.';

/** The largest face the pre-check lets through. */
const maxCorners = 256;

/** `parseInt(word, 10)` of the word from `start` to `end`, which holds no white space. */
function wholePrefix(text: string, start: number, end: number): number {
  let at = start;
  const sign = text.charCodeAt(at);
  if (sign === 45 || sign === 43) at++;
  const digitsFrom = at;
  let value = 0;
  for (; at < end && isDigit(text.charCodeAt(at)); at++) value = value * 10 + (text.charCodeAt(at) - 48);
  if (at === digitsFrom) return Number.NaN;
  // Past 2⁵³ the running sum may round differently from parseInt; such a reference names nothing either way.
  return sign === 45 ? -value : value;
}

/** A reference to the `count` items so far as the reader reads it (1-based, negative from the last), 0-based; −1 when none. */
function resolved(value: number, count: number): number {
  const index = value >= 0 ? value - 1 : value + count;
  return Number.isInteger(index) && index >= 0 && index < count ? index : -1;
}

/** Part of a corner the face line leaves out or leaves empty. */
const unnamed = -2;

/**
 * The references of one face: vertex, texture coordinate and normal of every corner, each −1
 * where it names nothing that exists and `unnamed` where the corner has no such part.
 */
interface FaceCorners {
  count: number;
  vertex: Int32Array;
  uv: Int32Array;
  normal: Int32Array;
}

/** What the reader counted before the current line: the coordinates of every `v` line, and the `vt` and `vn` lines. */
class ReadSoFar {
  positions = new Float64Array(3 * 1024);
  vertices = 0;
  uvs = 0;
  normals = 0;

  addVertex(x: number, y: number, z: number): void {
    if (3 * this.vertices === this.positions.length) {
      const grown = new Float64Array(2 * this.positions.length);
      grown.set(this.positions);
      this.positions = grown;
    }
    const at = 3 * this.vertices;
    this.positions[at] = x;
    this.positions[at + 1] = y;
    this.positions[at + 2] = z;
    this.vertices += 1;
  }
}

/** End of the word starting at `at`. */
function wordEnd(text: string, at: number, end: number): number {
  while (at < end && !isWhiteSpace(text.charCodeAt(at))) at++;
  return at;
}

/** Start of the next word at or after `at`; `end` when none. */
function wordStart(text: string, at: number, end: number): number {
  while (at < end && isWhiteSpace(text.charCodeAt(at))) at++;
  return at;
}

/** Reads a `v`, `vt` or `vn` line whose keyword starts at `at`; the reader takes a `v` line's first three numbers, whatever follows. */
function readVertexLine(text: string, at: number, end: number, read: ReadSoFar): void {
  const keywordEnd = wordEnd(text, at, end);
  const keyword = text.slice(at, keywordEnd);
  if (keyword === 'vt') read.uvs += 1;
  else if (keyword === 'vn') read.normals += 1;
  if (keyword !== 'v') return;
  const xyz = [Number.NaN, Number.NaN, Number.NaN];
  for (let k = 0, from = keywordEnd; k < 3; k++) {
    const start = wordStart(text, from, end);
    if (start === end) break;
    from = wordEnd(text, start, end);
    xyz[k] = parseFloatOf(text, start, from);
  }
  read.addVertex(xyz[0] as number, xyz[1] as number, xyz[2] as number);
}

/**
 * The corners of an `f` line from `at` (after the "f") to `end`, as the reader splits them: words
 * between white space, parts between slashes. Throws when a corner names a vertex that does not
 * exist (index 0 or past the last).
 */
function readCorners(text: string, at: number, end: number, read: ReadSoFar, corners: FaceCorners): void {
  corners.count = 0;
  for (let start = wordStart(text, at, end); start < end; start = wordStart(text, at, end)) {
    at = wordEnd(text, start, end);
    const k = corners.count++;
    const references = [unnamed, unnamed, unnamed];
    for (let part = 0, from = start; part < 3 && from <= at; part++) {
      let to = from;
      while (to < at && text.charCodeAt(to) !== 47) to++; // "/"
      const count = part === 0 ? read.vertices : part === 1 ? read.uvs : read.normals;
      if (to > from) references[part] = resolved(wholePrefix(text, from, to), count);
      from = to + 1;
    }
    if ((references[0] as number) < 0) throw new Error(missingVertexMessage);
    corners.vertex[k] = references[0] as number;
    corners.uv[k] = references[1] as number;
    corners.normal[k] = references[2] as number;
  }
}

/**
 * Whether the reader, taking a face's texture coordinates or normals from its first corner, would
 * read a part that not every corner names: it reads that part of every corner when the first
 * corner names one, and none otherwise.
 */
function misreadPart(references: Int32Array, count: number): boolean {
  if (references[0] === unnamed) return false;
  for (let k = 0; k < count; k++) if ((references[k] as number) < 0) return true;
  return false;
}

/** The corners' coordinates, three per corner, into `out`. */
function cornerPositions(read: ReadSoFar, corners: FaceCorners, out: Float64Array): Float64Array {
  for (let k = 0; k < corners.count; k++) {
    const from = 3 * (corners.vertex[k] as number);
    out[3 * k] = read.positions[from] as number;
    out[3 * k + 1] = read.positions[from + 1] as number;
    out[3 * k + 2] = read.positions[from + 2] as number;
  }
  return out;
}

/** Drops a part that not every corner of the face names. */
function everyCornerOrNone(references: Int32Array, count: number): Int32Array {
  const none = references.subarray(0, count).some((reference) => reference < 0);
  return none ? references.fill(-1, 0, count) : references;
}

function cornerText(corners: FaceCorners, k: number): string {
  const v = `${(corners.vertex[k] as number) + 1}`;
  const t = corners.uv[k] === -1 ? '' : `${(corners.uv[k] as number) + 1}`;
  if (corners.normal[k] === -1) return t === '' ? v : `${v}/${t}`;
  return `${v}/${t}/${(corners.normal[k] as number) + 1}`;
}

/** The face as lines of triangles (`triangles`, else its fan), each as the reader would add it. */
function faceLines(corners: FaceCorners, triangles: number[] | undefined): string {
  everyCornerOrNone(corners.uv, corners.count);
  everyCornerOrNone(corners.normal, corners.count);
  const order = triangles ?? Array.from({ length: corners.count - 2 }, (_, k) => [0, k + 1, k + 2]).flat();
  const lines: string[] = [];
  for (let t = 0; t < order.length; t += 3) {
    lines.push(`f ${[order[t], order[t + 1], order[t + 2]].map((k) => cornerText(corners, k as number)).join(' ')}`);
  }
  return lines.join('\n');
}

/**
 * The OBJ text with every face the reader would misread rewritten as triangles of resolved
 * references; every other line as it was. Throws when a face names a vertex that does not exist.
 */
export function settleObjFaces(text: string): string {
  let source = text.includes('\r\n') ? text.replace(/\r\n/g, '\n') : text;
  if (source.includes('\\\n')) source = source.replace(/\\\n/g, '');
  const read = new ReadSoFar();
  const corners: FaceCorners = { count: 0, vertex: new Int32Array(maxCorners), uv: new Int32Array(maxCorners), normal: new Int32Array(maxCorners) };
  const points = new Float64Array(3 * maxCorners);
  const pieces: string[] = [];
  let copiedTo = 0;
  for (let lineStart = 0; lineStart < source.length; ) {
    let end = source.indexOf('\n', lineStart);
    if (end === -1) end = source.length;
    const at = wordStart(source, lineStart, end);
    const first = source.charCodeAt(at);
    if (first === 118) {
      // v, vt, vn
      readVertexLine(source, at, end, read);
    } else if (first === 102) {
      // f
      readCorners(source, at + 1, end, read, corners);
      const triangles = corners.count > 3 ? polygonTriangles(cornerPositions(read, corners, points), corners.count) : undefined;
      if (triangles || misreadPart(corners.uv, corners.count) || misreadPart(corners.normal, corners.count)) {
        pieces.push(source.slice(copiedTo, lineStart), faceLines(corners, triangles));
        copiedTo = end;
      }
    }
    lineStart = end + 1;
  }
  if (pieces.length === 0) return source;
  pieces.push(source.slice(copiedTo));
  return pieces.join('');
}
