import { issueKinds, type PrintReport } from './analyzePrint';
import type { PrintPart } from './printInput';

type Corner = [number, number, number];
export type Triangle = [Corner, Corner, Corner];

/** An outward 10 mm (or `size`) cube of 12 triangles with its centre at `center`, as a soup. */
export function cubeTriangles(size = 10, center: Corner = [0, 0, 0]): Triangle[] {
  const h = size / 2;
  const [cx, cy, cz] = center;
  const v = (x: number, y: number, z: number): Corner => [cx + x * h, cy + y * h, cz + z * h];
  // Each face as a counter-clockwise quad seen from outside.
  const quads: Corner[][] = [
    [v(1, -1, -1), v(1, 1, -1), v(1, 1, 1), v(1, -1, 1)],
    [v(-1, -1, -1), v(-1, -1, 1), v(-1, 1, 1), v(-1, 1, -1)],
    [v(-1, 1, -1), v(-1, 1, 1), v(1, 1, 1), v(1, 1, -1)],
    [v(-1, -1, -1), v(1, -1, -1), v(1, -1, 1), v(-1, -1, 1)],
    [v(-1, -1, 1), v(1, -1, 1), v(1, 1, 1), v(-1, 1, 1)],
    [v(-1, -1, -1), v(-1, 1, -1), v(1, 1, -1), v(1, -1, -1)],
  ];
  return quads.flatMap(([a, b, c, d]) => [
    [a, b, c],
    [a, c, d],
  ] as Triangle[]);
}

export function reversed([a, b, c]: Triangle): Triangle {
  return [a, c, b];
}

export function soup(triangles: readonly Corner[][]): Float64Array {
  return new Float64Array(triangles.flat(2));
}

export function printPart(triangles: readonly Corner[][], id = 'p1', name = 'Part', locked = false): PrintPart {
  return { id, name, positions: soup(triangles), color: '#a9b9ce', locked };
}

/** A report's issue counts and shells, each summed over the parts. */
export function reportCounts(report: PrintReport): Record<string, number> {
  const sums: Record<string, number> = {};
  for (const kind of [...issueKinds, 'shells'] as const) sums[kind] = report.parts.reduce((sum, part) => sum + part[kind], 0);
  return sums;
}
