/**
 * The STL front end of model import: a cheap pre-check, then three.js's reader for binary files
 * and our own facet-by-facet reader for ASCII ones.
 */
import { BufferAttribute, BufferGeometry, Mesh, MeshStandardMaterial } from 'three';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { maxAssetTriangles } from '../scene/limits';
import { readAsciiStl, type AsciiStlFacets } from './asciiStl';

const headerBytes = 84;
const recordBytes = 50;
const solid = [0x73, 0x6f, 0x6c, 0x69, 0x64]; // "solid"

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

/** The pre-check; answers the facets of an ASCII file, nothing for a binary one. */
function checkedStl(bytes: Uint8Array): AsciiStlFacets | undefined {
  if (isBinaryStl(bytes)) {
    const n = storedTriangleCount(bytes);
    if (n === 0 || n > maxAssetTriangles || headerBytes + recordBytes * n > bytes.length) {
      throw new Error('Invalid STL or too many triangles.');
    }
    return undefined;
  }
  return readAsciiStl(new TextDecoder().decode(bytes));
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

/** The facets of an ASCII file as one triangle soup, a draw group per "solid" block. */
function asciiGeometry({ positions, normals, blockFacets }: AsciiStlFacets): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(normals, 3));
  let start = 0;
  for (const facets of blockFacets) {
    geometry.addGroup(start, 3 * facets, 0);
    start += 3 * facets;
  }
  return geometry;
}

/**
 * Checks and reads an STL file into one mesh. Every "solid" block of an ASCII file keeps its draw
 * group, all on the one STL material.
 */
export function loadStl(buffer: ArrayBuffer): Mesh {
  const ascii = checkedStl(new Uint8Array(buffer));
  const geometry = ascii ? asciiGeometry(ascii) : new STLLoader().parse(buffer);
  repairStlNormals(geometry);
  return new Mesh(geometry, stlMaterial());
}
