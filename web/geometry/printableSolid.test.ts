import { Matrix4 } from 'three';
import { describe, expect, it } from 'vitest';
import { printableSolid, type IndexedSurface } from './printableSolid';
import { printRuleIn } from './printRule';

type Point = [number, number, number];
type Triangle = [number, number, number];

/** A cube of `size` metres at `at`: its eight corners and twelve outward triangles. */
function cube(size: number, at: Point = [0, 0, 0]): { points: Point[]; triangles: Triangle[] } {
  const points: Point[] = [];
  for (let k = 0; k < 8; k++) points.push([at[0] + (k & 1) * size, at[1] + ((k >> 1) & 1) * size, at[2] + ((k >> 2) & 1) * size]);
  const triangles: Triangle[] = [
    [0, 2, 1], [1, 2, 3], // z = 0, facing −z
    [4, 5, 6], [5, 7, 6], // z = size
    [0, 1, 4], [1, 5, 4], // y = 0
    [2, 6, 3], [3, 6, 7], // y = size
    [0, 4, 2], [2, 4, 6], // x = 0
    [1, 3, 5], [3, 7, 5], // x = size
  ];
  return { points, triangles };
}

/** Shapes side by side as one surface. */
function together(...shapes: { points: Point[]; triangles: Triangle[] }[]): IndexedSurface {
  const points: Point[] = [];
  const triangles: Triangle[] = [];
  for (const shape of shapes) {
    const base = points.length;
    points.push(...shape.points);
    triangles.push(...shape.triangles.map((t) => t.map((v) => v + base) as Triangle));
  }
  return {
    positions: Float32Array.from(points.flat()),
    normals: Float32Array.from(points.flatMap(() => [0, 0, 1])),
    triangles: Uint32Array.from(triangles.flat()),
  };
}

const centimetre = cube(0.01);
/** The centimetre cube with the triangles of its top split by a corner on their shared diagonal, one of them a needle. */
const withNeedle = (() => {
  const { points, triangles } = cube(0.01);
  points.push([0.005, 0.005, 0.01]);
  // The top's (4, 5, 6) stays; (5, 7, 6) becomes two faces through the diagonal's midpoint 8, and
  // the needle (5, 8, 6) closes the diagonal 5–6 against (4, 5, 6).
  triangles.splice(3, 1, [5, 7, 8], [8, 7, 6], [5, 8, 6]);
  return { points, triangles };
})();
/** The centimetre cube with corner 7 split in two, 0.5 µm apart, each used by half its faces. */
const withSplitCorner = (() => {
  const { points, triangles } = cube(0.01);
  points.push([0.01 + 5e-7, 0.01, 0.01]);
  return { points, triangles: triangles.map((t, k) => (k % 2 === 0 ? t : (t.map((v) => (v === 7 ? 8 : v)) as Triangle))) };
})();
/**
 * The centimetre cube moved to x = 1 cm, plus `gap`, with its x = 0 face split along the other
 * diagonal: against the centimetre cube, the two contact faces lie on one another over the same
 * four corners but share no triangle.
 */
const beside = (gap: number) => {
  const { points, triangles } = cube(0.01, [0.01 + gap, 0, 0]);
  return { points, triangles: triangles.map((t, k) => (k === 8 ? [0, 4, 6] : k === 9 ? [0, 6, 2] : t) as Triangle) };
};
const withFaces = (extra: Triangle[]) => ({ points: centimetre.points, triangles: [...centimetre.triangles, ...extra] });
const slab = (thickness: number, at: Point) => {
  const { points, triangles } = cube(0.01, at);
  return { points: points.map(([x, y, z]) => [x, y, at[2] + (z - at[2]) * (thickness / 0.01)] as Point), triangles };
};

const metres = printRuleIn(1);

describe('printableSolid', () => {
  it.each([
    ['a closed cube', together(centimetre), new Matrix4(), 12],
    ['the cube with a corner split 0.5 µm apart, joined again', together(withSplitCorner), new Matrix4(), 12],
    ['the cube with a needle on its top, turned into two faces with area', together(withNeedle), new Matrix4(), 14],
    ['the cube with a diagonal wall and its back-to-back twin inside, both dropped', together(withFaces([[0, 3, 7], [0, 7, 3]])), new Matrix4(), 12],
    ['the cube beside a slab thinner than the weld, which is dropped', together(centimetre, slab(1e-6, [0.05, 0, 0])), new Matrix4(), 12],
    ['the cube beside a slab 3 µm thick, which stays', together(centimetre, slab(3e-6, [0.05, 0, 0])), new Matrix4(), 24],
    ['two cubes meeting face to face, the contact faces split along different diagonals: one box', together(centimetre, beside(0)), new Matrix4(), 20],
    ['the same with a gap of 15 nm, which the weld closes', together(centimetre, beside(1.5e-8)), new Matrix4(), 20],
    ['the same 100 m from the origin', together(centimetre, beside(1.5e-8)), new Matrix4().makeTranslation(100, 0, 0), 20],
    ['two cubes sharing an edge, which four faces run, two each way', together(centimetre, cube(0.01, [0.01, 0.01, 0])), new Matrix4(), 24],
    ['two cubes sharing a corner', together(centimetre, cube(0.01, [0.01, 0.01, 0.01])), new Matrix4(), 24],
    ['two cubes sharing an edge, 150 m from the origin', together(centimetre, cube(0.01, [0.01, 0.01, 0])), new Matrix4().makeTranslation(150, 0, 0), 24],
    ['two cubes sharing an edge, one with a face beside the edge taken out', together(centimetre, { points: centimetre.points.map(([x, y, z]) => [x + 0.01, y + 0.01, z] as Point), triangles: centimetre.triangles.slice(1) }), new Matrix4(), undefined],
    ['the cube with a face taken out', together({ points: centimetre.points, triangles: centimetre.triangles.slice(1) }), new Matrix4(), undefined],
    ['the cube with a face repeated the same way round', together(withFaces([[0, 2, 1]])), new Matrix4(), undefined],
    ['only a slab thinner than the weld', together(slab(1e-6, [0, 0, 0])), new Matrix4(), undefined],
    ['the cube scaled in the world to a tenth of a micrometre', together(centimetre), new Matrix4().makeScale(1e-5, 1e-5, 1e-5), undefined],
    ['a slab 3 µm thick, 1,000 m from the origin, where 32-bit coordinates step by 61 µm', together(slab(3e-6, [0, 0, 0])), new Matrix4().makeTranslation(1000, 0, 0), undefined],
  ])('%s', (_, surface, matrix, faces) => {
    const solid = printableSolid(surface, matrix, metres);
    expect(solid && solid.geometry.getAttribute('position').count / 3).toBe(faces);
  });

  it.each([
    ['two cubes sharing an edge', together(centimetre, cube(0.01, [0.01, 0.01, 0])), true],
    ['two cubes sharing a corner', together(centimetre, cube(0.01, [0.01, 0.01, 0.01])), false],
    ['two cubes meeting face to face across a 15 nm gap', together(centimetre, beside(1.5e-8)), false],
    ['the cube and a back-to-back wall inside it', together(withFaces([[0, 3, 7], [0, 7, 3]])), false],
  ])('%s: touching along a line is %s', (_, surface, touching) => {
    expect(printableSolid(surface, new Matrix4(), metres)?.touching).toBe(touching);
  });
});
