/**
 * The common OBJ file read in one pass into typed arrays: `v`, `vt`, `vn` and `f` lines,
 * objects and groups (`o`, `g`), material sections (`usemtl`), comments, and the lines
 * three.js's OBJ reader passes over (`mtllib`, `s`, `usemap`, unknown words). It builds the
 * primitives that three.js's reader followed by the common conversion builds from the text
 * `settleObjFaces` makes of the file, number for number: the same objects, material sections
 * and draw groups, the same 32-bit coordinates, normals and texture coordinates, the same
 * triangles of every polygon. Whatever else a file holds (vertex colours, lines, points,
 * continued lines, indices out of range or written oddly, faces mixing corner forms, non-ASCII
 * text where white space matters) is left to that path: `parseObj` then answers undefined.
 */
import { Matrix3, Matrix4, MeshPhongMaterial } from 'three';
import { importBaseTransform, materialRecord, MeshBudget } from './importConversion';
import type { ImportSettings, MaterialGroup, MeshPrimitive } from './importedMesh';
import { isDigit, parseFloatOf } from './objText';
import { polygonTriangles } from './polygonTriangles';

/** A growable list of 32-bit numbers, as the reader's arrays turn into 32-bit attributes. */
class Floats32 {
  values = new Float32Array(3 * 1024);
  length = 0;

  /** The storage, with room for `count` more numbers. */
  room(count: number): Float32Array {
    if (this.length + count > this.values.length) {
      const grown = new Float32Array(Math.max(this.values.length * 2, this.length + count));
      grown.set(this.values.subarray(0, this.length));
      this.values = grown;
    }
    return this.values;
  }

  push3(a: number, b: number, c: number): void {
    const values = this.room(3);
    values[this.length] = a;
    values[this.length + 1] = b;
    values[this.length + 2] = c;
    this.length += 3;
  }

  taken(): Float32Array {
    return this.values.slice(0, this.length);
  }
}

/** The file's `v` coordinates, kept at 64 bits as the reader keeps them for face normals. */
class Floats64 {
  values = new Float64Array(3 * 1024);
  length = 0;

  push3(a: number, b: number, c: number): void {
    if (this.length + 3 > this.values.length) {
      const grown = new Float64Array(this.values.length * 2);
      grown.set(this.values);
      this.values = grown;
    }
    this.values[this.length] = a;
    this.values[this.length + 1] = b;
    this.values[this.length + 2] = c;
    this.length += 3;
  }
}

/** A material section of an object, as three.js's reader keeps it. */
interface Section {
  index: number;
  name: string;
  groupStart: number;
  groupEnd: number;
  groupCount: number;
  inherited: boolean;
}

/** One object (`o` or `g`) with its own triangle soup, following three.js's reader rule for rule. */
class ObjObject {
  readonly sections: Section[] = [];
  readonly positions = new Floats32();
  readonly normals = new Floats32();
  readonly uvs = new Floats32();
  hasUv = false;

  constructor(public fromDeclaration: boolean) {}

  get vertexCount(): number {
    return this.positions.length / 3;
  }

  current(): Section | undefined {
    return this.sections[this.sections.length - 1];
  }

  startSection(name: string): void {
    const previous = this.finalize(false);
    // A new section replaces an inherited one, or one without faces.
    if (previous && (previous.inherited || previous.groupCount <= 0)) this.sections.splice(previous.index, 1);
    this.sections.push({
      index: this.sections.length,
      name,
      groupStart: previous !== undefined ? previous.groupEnd : 0,
      groupEnd: -1,
      groupCount: -1,
      inherited: false,
    });
  }

  /** Closes the open section; at the object's end drops faceless sections and keeps at least one. */
  finalize(end: boolean): Section | undefined {
    const last = this.current();
    if (last && last.groupEnd === -1) {
      last.groupEnd = this.vertexCount;
      last.groupCount = last.groupEnd - last.groupStart;
      last.inherited = false;
    }
    if (end && this.sections.length > 1) {
      for (let i = this.sections.length - 1; i >= 0; i--) if ((this.sections[i] as Section).groupCount <= 0) this.sections.splice(i, 1);
    }
    if (end && this.sections.length === 0) {
      this.sections.push({ index: 0, name: '', groupStart: 0, groupEnd: -1, groupCount: -1, inherited: false });
    }
    return last;
  }
}

/** The objects of a file; a section with a name carries over into the next object until replaced. */
class ObjObjects {
  readonly all: ObjObject[] = [];
  object = this.open(false, undefined);

  private open(fromDeclaration: boolean, previous: Section | undefined): ObjObject {
    const object = new ObjObject(fromDeclaration);
    if (previous && previous.name) {
      object.sections.push({ index: 0, name: previous.name, groupStart: 0, groupEnd: -1, groupCount: -1, inherited: true });
    }
    this.all.push(object);
    return object;
  }

  start(): void {
    // Faces before the first `o` or `g` belong to the object that line names.
    if (!this.object.fromDeclaration) {
      this.object.fromDeclaration = true;
      return;
    }
    const previous = this.object.current();
    this.object.finalize(true);
    this.object = this.open(true, previous);
  }
}

const isSpace = (code: number) => code === 32 || (code >= 9 && code <= 13);

/** A whole number written plainly (sign and at most 15 digits), or NaN for anything else. */
function whole(text: string, start: number, end: number): number {
  let at = start;
  const sign = text.charCodeAt(at);
  if (sign === 45 || sign === 43) at++;
  if (at === end || end - at > 15) return Number.NaN;
  let value = 0;
  for (; at < end; at++) {
    const code = text.charCodeAt(at);
    if (!isDigit(code)) return Number.NaN;
    value = value * 10 + (code - 48);
  }
  return sign === 45 ? -value : value;
}

/** A reference of a face corner to the `count` items so far: 1-based, or negative from the last; −1 when out of range. */
function reference(value: number, count: number): number {
  const index = value >= 0 ? value - 1 : value + count;
  return index >= 0 && index < count && Number.isInteger(index) ? index : -1;
}

/** Corner references of one face, 0-based: vertex, texture coordinate and normal (−1 where none). */
interface Corners {
  count: number;
  vertex: Int32Array;
  uv: Int32Array;
  normal: Int32Array;
}

/**
 * The corners of an `f` line from `at` to `end`, or false when the line is outside the common
 * case: a reference out of range or not a plain whole number, more than three parts, or corners
 * that differ in which parts they have.
 */
function readCorners(text: string, at: number, end: number, counts: readonly [number, number, number], corners: Corners): boolean {
  corners.count = 0;
  let shape = -1;
  while (at < end) {
    while (at < end && isSpace(text.charCodeAt(at))) at++;
    if (at === end) break;
    const references = [-1, -1, -1];
    let part = 0;
    let partStart = at;
    let present = 0;
    for (;; at++) {
      const code = at < end ? text.charCodeAt(at) : 32;
      if (code >= 128) return false;
      if (code !== 47 && !isSpace(code)) continue;
      if (part > 2) return false;
      if (at > partStart) {
        const index = reference(whole(text, partStart, at), counts[part] as number);
        if (index === -1) return false;
        references[part] = index;
        present |= 1 << part;
      } else if (part === 0) {
        return false;
      }
      part++;
      partStart = at + 1;
      if (code !== 47) break;
    }
    if (shape !== -1 && shape !== present) return false;
    shape = present;
    const k = corners.count++;
    if (k === corners.vertex.length) return false;
    corners.vertex[k] = references[0] as number;
    corners.uv[k] = references[1] as number;
    corners.normal[k] = references[2] as number;
  }
  return true;
}

/** End of the white-space separated word starting at `at`, or −1 when it holds non-ASCII text. */
function wordEnd(text: string, at: number, end: number): number {
  for (; at < end; at++) {
    const code = text.charCodeAt(at);
    if (isSpace(code)) return at;
    if (code >= 128) return -1;
  }
  return end;
}

/** Reads `count` numbers of a `v`, `vn` or `vt` line into `out`; answers the words after the keyword, or −1 when outside the common case. */
function readNumbers(text: string, at: number, end: number, count: number, out: number[]): number {
  let words = 0;
  const from = at;
  while (at < end) {
    while (at < end && isSpace(text.charCodeAt(at))) at++;
    if (at === end) break;
    const stop = wordEnd(text, at, end);
    if (stop === -1) return -1;
    if (words < count) out[words] = parseFloatOf(text, at, stop);
    words++;
    at = stop;
  }
  if (words < count) return -1;
  // The reader splits on white space, so trailing white space makes one more, empty, word.
  return words + (end > from && isSpace(text.charCodeAt(end - 1)) ? 1 : 0);
}

/** The primitive of one object in metres, +Y up: what the common conversion makes of the reader's mesh. */
function primitiveOf(object: ObjObject, transform: Matrix4, normalMatrix: Matrix3): MeshPrimitive {
  const positions = object.positions.taken();
  const normals = object.normals.taken();
  const e = transform.elements;
  for (let i = 0; i < positions.length; i += 3) {
    const x = positions[i] as number;
    const y = positions[i + 1] as number;
    const z = positions[i + 2] as number;
    const w = 1 / ((e[3] as number) * x + (e[7] as number) * y + (e[11] as number) * z + (e[15] as number));
    positions[i] = ((e[0] as number) * x + (e[4] as number) * y + (e[8] as number) * z + (e[12] as number)) * w;
    positions[i + 1] = ((e[1] as number) * x + (e[5] as number) * y + (e[9] as number) * z + (e[13] as number)) * w;
    positions[i + 2] = ((e[2] as number) * x + (e[6] as number) * y + (e[10] as number) * z + (e[14] as number)) * w;
  }
  const n = normalMatrix.elements;
  for (let i = 0; i < normals.length; i += 3) {
    const x = normals[i] as number;
    const y = normals[i + 1] as number;
    const z = normals[i + 2] as number;
    let nx = (n[0] as number) * x + (n[3] as number) * y + (n[6] as number) * z;
    let ny = (n[1] as number) * x + (n[4] as number) * y + (n[7] as number) * z;
    let nz = (n[2] as number) * x + (n[5] as number) * y + (n[8] as number) * z;
    const scale = 1 / (Math.sqrt(nx * nx + ny * ny + nz * nz) || 1);
    nx *= scale;
    ny *= scale;
    nz *= scale;
    normals[i] = nx;
    normals[i + 1] = ny;
    normals[i + 2] = nz;
  }
  const { sections } = object;
  const groups: MaterialGroup[] =
    sections.length > 1 ? sections.map((section, materialIndex) => ({ start: section.groupStart, count: section.groupCount, materialIndex })) : [];
  return {
    positions,
    normals,
    ...(object.hasUv ? { uv: object.uvs.taken() } : {}),
    groups,
    // Material libraries are never read: every section is the reader's plain material.
    materials: sections.map(() => materialRecord(new MeshPhongMaterial())),
  };
}

/** Adds the triangle of corners `a`, `b`, `c` to the object, as the reader adds a face. */
function addTriangle(
  object: ObjObject,
  vertices: Float64Array,
  normals: Float32Array,
  uvs: Float32Array,
  corners: Corners,
  a: number,
  b: number,
  c: number,
): void {
  const va = 3 * (corners.vertex[a] as number);
  const vb = 3 * (corners.vertex[b] as number);
  const vc = 3 * (corners.vertex[c] as number);
  const ax = vertices[va] as number;
  const ay = vertices[va + 1] as number;
  const az = vertices[va + 2] as number;
  const bx = vertices[vb] as number;
  const by = vertices[vb + 1] as number;
  const bz = vertices[vb + 2] as number;
  const cx = vertices[vc] as number;
  const cy = vertices[vc + 1] as number;
  const cz = vertices[vc + 2] as number;
  let at = object.positions.length;
  const positions = object.positions.room(9);
  positions[at] = ax;
  positions[at + 1] = ay;
  positions[at + 2] = az;
  positions[at + 3] = bx;
  positions[at + 4] = by;
  positions[at + 5] = bz;
  positions[at + 6] = cx;
  positions[at + 7] = cy;
  positions[at + 8] = cz;
  object.positions.length = at + 9;

  at = object.normals.length;
  const out = object.normals.room(9);
  object.normals.length = at + 9;
  if (corners.normal[a] !== -1) {
    for (let k = 0; k < 3; k++) {
      const from = 3 * (corners.normal[k === 0 ? a : k === 1 ? b : c] as number);
      out[at++] = normals[from] as number;
      out[at++] = normals[from + 1] as number;
      out[at++] = normals[from + 2] as number;
    }
  } else {
    // The face normal from the 64-bit coordinates, (C − B) × (A − B) normalised.
    const ux = cx - bx;
    const uy = cy - by;
    const uz = cz - bz;
    const vx = ax - bx;
    const vy = ay - by;
    const vz = az - bz;
    let nx = uy * vz - uz * vy;
    let ny = uz * vx - ux * vz;
    let nz = ux * vy - uy * vx;
    const scale = 1 / (Math.sqrt(nx * nx + ny * ny + nz * nz) || 1);
    nx *= scale;
    ny *= scale;
    nz *= scale;
    for (let k = 0; k < 3; k++) {
      out[at++] = nx;
      out[at++] = ny;
      out[at++] = nz;
    }
  }

  at = object.uvs.length;
  const texture = object.uvs.room(6);
  object.uvs.length = at + 6;
  if (corners.uv[a] !== -1) {
    for (let k = 0; k < 3; k++) {
      const from = 2 * (corners.uv[k === 0 ? a : k === 1 ? b : c] as number);
      texture[at++] = uvs[from] as number;
      texture[at++] = uvs[from + 1] as number;
    }
    object.hasUv = true;
  } else {
    texture.fill(0, at, at + 6);
  }
}

/** Gathers the coordinates of a face's corners into `out`, three per corner. */
function cornerPositions(vertices: Float64Array, corners: Corners, out: Float64Array): Float64Array {
  for (let k = 0; k < corners.count; k++) {
    const from = 3 * (corners.vertex[k] as number);
    out[3 * k] = vertices[from] as number;
    out[3 * k + 1] = vertices[from + 1] as number;
    out[3 * k + 2] = vertices[from + 2] as number;
  }
  return out;
}

/**
 * The primitives of a common OBJ text in metres, +Y up, or undefined when the text needs
 * three.js's reader. The text has passed `checkObj`.
 */
export function parseObj(text: string, settings: Pick<ImportSettings, 'unit' | 'up'>): MeshPrimitive[] | undefined {
  if (text.includes('\\\n') || text.includes('\\\r\n')) return undefined;
  const vertices = new Floats64();
  const normals = new Floats32();
  const uvs = new Floats32();
  const objects = new ObjObjects();
  const corners: Corners = { count: 0, vertex: new Int32Array(256), uv: new Int32Array(256), normal: new Int32Array(256) };
  const numbers = [0, 0, 0];
  const facePositions = new Float64Array(3 * corners.vertex.length);

  for (let lineStart = 0; lineStart < text.length; ) {
    let end = text.indexOf('\n', lineStart);
    if (end === -1) end = text.length;
    let at = lineStart;
    lineStart = end + 1;
    while (at < end && isSpace(text.charCodeAt(at))) at++;
    if (at === end) continue;
    const first = text.charCodeAt(at);
    if (first >= 128) return undefined;
    if (first === 35) continue; // #

    if (first === 118) {
      // v, vn, vt
      const keywordEnd = wordEnd(text, at, end);
      if (keywordEnd === -1) return undefined;
      const keyword = text.slice(at, keywordEnd);
      if (keyword === 'v') {
        const words = readNumbers(text, keywordEnd, end, 3, numbers);
        // Seven or more words carry a vertex colour.
        if (words === -1 || words + 1 >= 7) return undefined;
        vertices.push3(numbers[0] as number, numbers[1] as number, numbers[2] as number);
      } else if (keyword === 'vn') {
        if (readNumbers(text, keywordEnd, end, 3, numbers) === -1) return undefined;
        normals.push3(numbers[0] as number, numbers[1] as number, numbers[2] as number);
      } else if (keyword === 'vt') {
        if (readNumbers(text, keywordEnd, end, 2, numbers) === -1) return undefined;
        const values = uvs.room(2);
        values[uvs.length] = numbers[0] as number;
        values[uvs.length + 1] = numbers[1] as number;
        uvs.length += 2;
      }
    } else if (first === 102) {
      // f
      if (!readCorners(text, at + 1, end, [vertices.length / 3, uvs.length / 2, normals.length / 3], corners)) return undefined;
      const clipped = corners.count > 3 ? polygonTriangles(cornerPositions(vertices.values, corners, facePositions), corners.count) : undefined;
      if (clipped) {
        for (let t = 0; t < clipped.length; t += 3) {
          const [a, b, c] = [clipped[t] as number, clipped[t + 1] as number, clipped[t + 2] as number];
          addTriangle(objects.object, vertices.values, normals.values, uvs.values, corners, a, b, c);
        }
      } else {
        for (let k = 1; k + 1 < corners.count; k++) {
          addTriangle(objects.object, vertices.values, normals.values, uvs.values, corners, 0, k, k + 1);
        }
      }
    } else if (first === 108 || first === 112) {
      // l, p: lines and points are the reader's
      return undefined;
    } else if (first === 111 || first === 103) {
      // o, g
      objects.start();
    } else if (text.startsWith('usemtl ', at)) {
      objects.object.startSection(text.slice(at + 7, end).trim());
    }
    // Anything else (mtllib, usemap, s, unknown words) the reader passes over.
  }
  objects.object.finalize(true);

  const transform = importBaseTransform(settings).multiply(new Matrix4());
  const normalMatrix = new Matrix3().getNormalMatrix(transform);
  const budget = new MeshBudget();
  const primitives: MeshPrimitive[] = [];
  for (const object of objects.all) {
    if (object.vertexCount === 0) continue;
    budget.add(object.vertexCount / 3);
    primitives.push(primitiveOf(object, transform, normalMatrix));
  }
  // Without faces the reader makes a point cloud of the vertices.
  return primitives.length > 0 ? primitives : undefined;
}
