/** Triangle soups, as STL files hold them, for the weld and reduction tests. */
import { readFileSync } from 'node:fs';

export type Point = [number, number, number];

/** The numbers of assimp's sample Wuson.stl: separate open pieces whose borders meet without sharing vertices. */
export function wusonSoup(): Float32Array {
  const file = readFileSync('/usr/share/assimp/models/STL/Wuson.stl');
  const triangles = file.readUInt32LE(80);
  const soup = new Float32Array(9 * triangles);
  for (let t = 0; t < triangles; t++) {
    for (let k = 0; k < 9; k++) soup[9 * t + k] = file.readFloatLE(84 + 50 * t + 12 + 4 * k);
  }
  return soup;
}

/** The spacing of 32-bit floats just above `value`'s magnitude, read off the next float's bits. */
export function float32Step(value: number): number {
  const at = new Float32Array([Math.abs(value)]);
  const next = new Float32Array(1);
  new Uint32Array(next.buffer)[0] = (new Uint32Array(at.buffer)[0] as number) + 1;
  return (next[0] as number) - (at[0] as number);
}

/** Ring and tube segments of `noisyTorus`: 2 × 48 × 24 = 2,304 triangles over 1,152 corners. */
export const torusSegments = { ring: 48, tube: 24 } as const;

/**
 * A closed torus 50 units across placed at `at`, as a soup whose copies of a shared corner were
 * each worked out on their own: every copy is off by under half a 32-bit step of the largest
 * coordinate before it is rounded, so copies are bit-identical or a step or two apart, as an
 * exporter's separately transformed facets are. Seeded, so runs agree.
 */
export function noisyTorus(at: Point): Float32Array {
  const { ring, tube } = torusSegments;
  const [major, minor] = [18.5, 6.5];
  const largest = Math.max(...at.map((offset, axis) => Math.abs(offset) + (axis === 2 ? minor : major + minor)));
  const noise = 0.45 * float32Step(largest);
  let seed = 12345;
  const jitter = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (2 * (seed / 2 ** 32) - 1) * noise;
  };
  const point = (i: number, j: number): Point => {
    const [u, v] = [(2 * Math.PI * i) / ring, (2 * Math.PI * j) / tube];
    const r = major + minor * Math.cos(v);
    return [at[0] + r * Math.cos(u) + jitter(), at[1] + r * Math.sin(u) + jitter(), at[2] + minor * Math.sin(v) + jitter()];
  };
  const soup: number[] = [];
  for (let i = 0; i < ring; i++) {
    for (let j = 0; j < tube; j++) {
      soup.push(...point(i, j), ...point(i + 1, j), ...point(i + 1, j + 1), ...point(i, j), ...point(i + 1, j + 1), ...point(i, j + 1));
    }
  }
  return Float32Array.from(soup);
}
