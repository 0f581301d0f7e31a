/**
 * The faces of an OBJ text made plain for three.js's OBJ reader, which fans every polygon from
 * its first corner and takes a face's texture coordinates and normals from its first corner
 * alone. Each face becomes triangles that cover its polygon (`polygonTriangles`), each corner
 * written out with the file's own references resolved; a texture coordinate or normal is kept
 * for a face only when every corner names one that exists, so a face that mixes corner forms
 * gets a face normal and no texture instead of undefined numbers. Lines are taken as the reader
 * takes them: CRLF endings, "\"-continued lines, a face being any line beginning with "f".
 */
import { polygonTriangles } from './polygonTriangles';

export const missingVertexMessage = 'OBJ face refers to a vertex that does not exist.';

/** A reference to the `count` items so far as the reader reads it (1-based, negative from the last), 0-based; −1 when none. */
function resolved(reference: string | undefined, count: number): number {
  const value = parseInt(reference ?? '', 10);
  const index = value >= 0 ? value - 1 : value + count;
  return Number.isInteger(index) && index >= 0 && index < count ? index : -1;
}

/** The references of one face: vertex, texture coordinate and normal of every corner, −1 where none. */
interface FaceCorners {
  vertex: number[];
  uv: number[];
  normal: number[];
}

/** Drops an attribute that not every corner of the face names. */
function everyCornerOrNone(references: number[]): number[] {
  return references.includes(-1) ? references.map(() => -1) : references;
}

function faceCorners(line: string, counts: { vertices: number; uvs: number; normals: number }): FaceCorners {
  const corners = line
    .slice(1)
    .trim()
    .split(/\s+/)
    .filter((word) => word.length > 0)
    .map((word) => word.split('/'));
  const vertex = corners.map(([reference]) => resolved(reference, counts.vertices));
  if (vertex.includes(-1)) throw new Error(missingVertexMessage);
  return {
    vertex,
    uv: everyCornerOrNone(corners.map(([, reference]) => resolved(reference, counts.uvs))),
    normal: everyCornerOrNone(corners.map(([, , reference]) => resolved(reference, counts.normals))),
  };
}

function cornerText({ vertex, uv, normal }: FaceCorners, k: number): string {
  const v = `${(vertex[k] as number) + 1}`;
  const t = uv[k] === -1 ? '' : `${(uv[k] as number) + 1}`;
  if (normal[k] === -1) return t === '' ? v : `${v}/${t}`;
  return `${v}/${t}/${(normal[k] as number) + 1}`;
}

/** The face as lines of triangles, each as the reader would add it. */
function faceLines(corners: FaceCorners, positions: readonly number[]): string {
  const count = corners.vertex.length;
  const points = corners.vertex.flatMap((v) => [positions[3 * v] as number, positions[3 * v + 1] as number, positions[3 * v + 2] as number]);
  const triangles = polygonTriangles(points, count) ?? Array.from({ length: count - 2 }, (_, k) => [0, k + 1, k + 2]).flat();
  const lines: string[] = [];
  for (let t = 0; t < triangles.length; t += 3) {
    lines.push(`f ${[triangles[t], triangles[t + 1], triangles[t + 2]].map((k) => cornerText(corners, k as number)).join(' ')}`);
  }
  return lines.join('\n');
}

/**
 * The OBJ text with every face rewritten as triangles of resolved references; every other line
 * as it was. Throws when a face names a vertex that does not exist (index 0 or past the last).
 */
export function settleObjFaces(text: string): string {
  const lines = text.replace(/\r\n/g, '\n').replace(/\\\n/g, '').split('\n');
  // The reader keeps every `v` line's first three numbers, whatever else the line holds.
  const positions: number[] = [];
  const counts = { vertices: 0, uvs: 0, normals: 0 };
  return lines
    .map((line) => {
      const trimmed = line.trimStart();
      if (trimmed.startsWith('v')) {
        const words = trimmed.split(/\s+/);
        if (words[0] === 'v') {
          positions.push(parseFloat(words[1] ?? ''), parseFloat(words[2] ?? ''), parseFloat(words[3] ?? ''));
          counts.vertices += 1;
        } else if (words[0] === 'vt') {
          counts.uvs += 1;
        } else if (words[0] === 'vn') {
          counts.normals += 1;
        }
      } else if (trimmed.startsWith('f')) {
        return faceLines(faceCorners(trimmed, counts), positions);
      }
      return line;
    })
    .join('\n');
}
