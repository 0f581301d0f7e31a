/** Small model files written in tests (and the import benchmark), byte for byte as the formats say. */

export type Triangle = [number[], number[], number[]];
export type Vec = [number, number, number];

/** A binary STL: 80-byte header, count, then 50-byte records (stored normal, three vertices, attribute). */
export function binaryStl(triangles: readonly Triangle[], options: { header?: string; normal?: Vec; count?: number } = {}): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(84 + 50 * triangles.length);
  const view = new DataView(bytes.buffer);
  bytes.set(new TextEncoder().encode((options.header ?? 'binary stl').slice(0, 80)));
  view.setUint32(80, options.count ?? triangles.length, true);
  triangles.forEach((triangle, t) => {
    const at = 84 + 50 * t;
    [options.normal ?? [0, 0, 0], ...triangle].forEach((vertex, v) =>
      vertex.forEach((value, c) => view.setFloat32(at + 12 * v + 4 * c, value, true)),
    );
  });
  return bytes;
}

/** An ASCII STL with one "solid" block per list of triangles. */
export function asciiStl(solids: readonly (readonly Triangle[])[], normal = '0 0 1'): string {
  return solids
    .map((triangles, s) => {
      const facets = triangles.map(
        (triangle) =>
          `  facet normal ${normal}\n    outer loop\n${triangle.map((v) => `      vertex ${v.join(' ')}\n`).join('')}    endloop\n  endfacet\n`,
      );
      return `solid part${s}\n${facets.join('')}endsolid part${s}\n`;
    })
    .join('');
}

/** A grid of `count` triangles (pairs of a square's halves), counter-clockwise seen from +Z. */
export function gridTriangles(count: number): Triangle[] {
  const side = Math.ceil(Math.sqrt(count / 2));
  const triangles: Triangle[] = [];
  for (let i = 0; triangles.length < count; i += 1) {
    const x = i % side;
    const y = Math.floor(i / side);
    triangles.push([[x, y, 0], [x + 1, y, 0], [x + 1, y + 1, 0]]);
    if (triangles.length < count) triangles.push([[x, y, 0], [x + 1, y + 1, 0], [x, y + 1, 0]]);
  }
  return triangles;
}

/** The same triangles as OBJ text, corners that meet sharing one vertex line. */
export function objText(triangles: readonly Triangle[]): string {
  const vertexLines: string[] = [];
  const indexOf = new Map<string, number>();
  const faceLines = triangles.map((triangle) => {
    const corners = triangle.map((v) => {
      const key = v.join(' ');
      let index = indexOf.get(key);
      if (index === undefined) {
        vertexLines.push(`v ${key}`);
        index = vertexLines.length;
        indexOf.set(key, index);
      }
      return index;
    });
    return `f ${corners.join(' ')}`;
  });
  return `o grid\n${vertexLines.join('\n')}\n${faceLines.join('\n')}\n`;
}

/** The total area of a triangle soup (nine coordinates a triangle). */
export function soupArea(positions: ArrayLike<number>): number {
  let area = 0;
  for (let t = 0; t + 8 < positions.length; t += 9) {
    const at = (k: number) => (positions[t + k] as number) - (positions[t + (k % 3)] as number);
    const [ux, uy, uz, vx, vy, vz] = [at(3), at(4), at(5), at(6), at(7), at(8)];
    area += Math.hypot(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx) / 2;
  }
  return area;
}
