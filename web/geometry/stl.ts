/** The STL front end of model import: a cheap pre-check, then three.js's STL reader. */
import { Mesh, MeshStandardMaterial, type BufferAttribute, type BufferGeometry } from 'three';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { maxAssetTriangles } from '../scene/limits';

const headerBytes = 84;
const recordBytes = 50;
const solid = [0x73, 0x6f, 0x6c, 0x69, 0x64]; // "solid"

export const unreadableFacetMessage = 'STL has a facet whose three vertices cannot be read.';

/** The triangle count word of a binary STL header, 0 when the file is too short to hold one. */
function storedTriangleCount(bytes: Uint8Array): number {
  if (bytes.length < headerBytes) return 0;
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
}

/**
 * The reader's own classification, so that the pre-check always bounds what the reader parses:
 * binary when the size is exactly 84 + 50 × n; else ASCII when "solid" begins at one of the
 * offsets 0 to 4 (room for a byte order mark); else binary.
 */
export function isBinaryStl(bytes: Uint8Array): boolean {
  if (bytes.length >= headerBytes && bytes.length === headerBytes + recordBytes * storedTriangleCount(bytes)) return true;
  for (let offset = 0; offset < 5; offset += 1) {
    if (solid.every((byte, i) => bytes[offset + i] === byte)) return false;
  }
  return true;
}

/** An ASCII STL that passed the pre-check: its text and the number of facets it announces. */
interface AsciiStl {
  text: string;
  facets: number;
}

/** The pre-check; answers the text of an ASCII file, nothing for a binary one. */
function checkedStl(bytes: Uint8Array): AsciiStl | undefined {
  if (isBinaryStl(bytes)) {
    const n = storedTriangleCount(bytes);
    if (n === 0 || n > maxAssetTriangles || headerBytes + recordBytes * n > bytes.length) {
      throw new Error('Invalid STL or too many triangles.');
    }
    return undefined;
  }
  const text = new TextDecoder().decode(bytes);
  const facet = /facet\s+normal/g;
  let facets = 0;
  while (facets <= maxAssetTriangles && facet.exec(text)) facets += 1;
  if (facets > maxAssetTriangles) throw new Error('STL exceeds the triangle limit.');
  if (facets === 0) throw new Error('STL contains no triangles.');
  return { text, facets };
}

/** Refuses empty, truncated and oversized STL files before any geometry is built. */
export function checkStl(bytes: Uint8Array): void {
  checkedStl(bytes);
}

/**
 * Many writers store 0,0,0 (or garbage) as a facet normal; such a vertex gets the face normal of
 * its triangle instead.
 */
function repairStlNormals(geometry: BufferGeometry): void {
  const positions = geometry.getAttribute('position') as BufferAttribute;
  const normals = geometry.getAttribute('normal') as BufferAttribute;
  const p = positions.array;
  const n = normals.array;
  for (let t = 0; 3 * t + 2 < positions.count; t += 1) {
    let faceNormal: [number, number, number] | undefined;
    for (let v = 3 * t; v < 3 * t + 3; v += 1) {
      const x = n[3 * v] as number;
      const y = n[3 * v + 1] as number;
      const z = n[3 * v + 2] as number;
      if (Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z) && (x !== 0 || y !== 0 || z !== 0)) continue;
      faceNormal ??= triangleNormal(p, 9 * t);
      n.set(faceNormal, 3 * v);
    }
  }
  normals.needsUpdate = true;
}

/** Unit normal by the right-hand rule; 0,0,0 for a degenerate triangle. */
function triangleNormal(p: BufferAttribute['array'], at: number): [number, number, number] {
  const ax = (p[at + 3] as number) - (p[at] as number);
  const ay = (p[at + 4] as number) - (p[at + 1] as number);
  const az = (p[at + 5] as number) - (p[at + 2] as number);
  const bx = (p[at + 6] as number) - (p[at] as number);
  const by = (p[at + 7] as number) - (p[at + 1] as number);
  const bz = (p[at + 8] as number) - (p[at + 2] as number);
  const x = ay * bz - az * by;
  const y = az * bx - ax * bz;
  const z = ax * by - ay * bx;
  const length = Math.hypot(x, y, z);
  return length > 0 && Number.isFinite(length) ? [x / length, y / length, z / length] : [0, 0, 0];
}

/** The one STL material. */
function stlMaterial(): MeshStandardMaterial {
  return new MeshStandardMaterial({ color: 0xb0b4bb, metalness: 0, roughness: 1 });
}

/**
 * An ASCII file as the reader can take it. The reader reads only "solid" … "endsolid" blocks,
 * so a last block that the file leaves open (many writers stop after the last "endfacet") is
 * closed. The reader reads the count word at offset 80 of every file, and white space after the
 * last "endsolid" changes nothing, so a tiny file is padded to that length, and a file that the
 * added bytes bring to the exact size of a binary one gets one more space.
 */
function readableAscii(buffer: ArrayBuffer, text: string): ArrayBuffer {
  const closing = new TextEncoder().encode(text.lastIndexOf('endsolid') < text.lastIndexOf('endfacet') ? '\nendsolid\n' : '');
  if (closing.length === 0 && buffer.byteLength >= headerBytes) return buffer;
  const padded = (length: number) => {
    const file = new Uint8Array(length).fill(0x20);
    file.set(new Uint8Array(buffer));
    file.set(closing, buffer.byteLength);
    return file;
  };
  const length = Math.max(buffer.byteLength + closing.length, headerBytes);
  const file = padded(length);
  return (isBinaryStl(file) ? padded(length + 1) : file).buffer;
}

/**
 * Checks and reads an STL file into one mesh. Every "solid" block of an ASCII file keeps its draw
 * group, all on the one STL material. An ASCII facet must give exactly three vertices of numbers:
 * the reader would pass over a vertex it cannot read and shift the next facets' corners.
 */
export function loadStl(buffer: ArrayBuffer): Mesh {
  const ascii = checkedStl(new Uint8Array(buffer));
  const geometry = new STLLoader().parse(ascii ? readableAscii(buffer, ascii.text) : buffer);
  const positions = geometry.getAttribute('position') as BufferAttribute;
  if (ascii && (positions.count !== 3 * ascii.facets || !(positions.array as Float32Array).every(Number.isFinite))) {
    geometry.dispose();
    throw new Error(unreadableFacetMessage);
  }
  for (const group of geometry.groups) group.materialIndex = 0;
  repairStlNormals(geometry);
  return new Mesh(geometry, stlMaterial());
}
