import { Matrix4, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { composeTransform, decomposeTransform } from './transform';
import type { TransformChange, Vec3 } from './types';

const skew = 'This edit would skew the geometry. Use uniform parent scales or align the parts’ axes first.';

function expectVecClose(actual: Vec3, expected: Vec3, tolerance = 1e-9): void {
  actual.forEach((value, i) => {
    const want = expected[i] as number;
    expect(Math.abs(value - want)).toBeLessThanOrEqual(tolerance * Math.max(1, Math.abs(want)));
  });
}

function expectMatrixClose(actual: Matrix4, expected: Matrix4, tolerance = 1e-9): void {
  actual.elements.forEach((value, i) => {
    expect(Math.abs(value - (expected.elements[i] as number))).toBeLessThanOrEqual(tolerance);
  });
}

describe('composeTransform', () => {
  it('treats missing parts as the identity', () => {
    expect(composeTransform({}).equals(new Matrix4())).toBe(true);
  });

  it('applies scale, then rotation Rx·Ry·Rz in degrees, then translation', () => {
    const matrix = composeTransform({ position: [5, 0, 0], rotation: [90, 90, 0], scale: [2, 1, 1] });
    // (1,0,0) → scale (2,0,0) → Ry 90° (0,0,-2) → Rx 90° (0,2,0) → move (5,2,0)
    const moved = new Vector3(1, 0, 0).applyMatrix4(matrix);
    expectVecClose(moved.toArray() as Vec3, [5, 2, 0]);
  });
});

describe('decomposeTransform', () => {
  const rotations: Vec3[] = [
    [0, 0, 0],
    [30, -45, 60],
    [-170, 80, 120],
    [179, -10, -179],
  ];
  const scales: Vec3[] = [
    [1, 1, 1],
    [0.001, 0.001, 0.001],
    [10, 10, 10],
    [0.001, 10, 2.5],
    [-0.001, 3, 0.02],
    [-10, 0.5, 7],
  ];
  const roundTrips = rotations.flatMap((rotation) =>
    scales.map((scale): Required<TransformChange> => ({ position: [-1000, 3.25, 1000], rotation, scale })),
  );

  it.each(roundTrips)('returns the values composed from %j', (transform) => {
    const back = decomposeTransform(composeTransform(transform));
    expectVecClose(back.position, transform.position);
    expectVecClose(back.rotation, transform.rotation);
    expectVecClose(back.scale, transform.scale);
  });

  it('keeps a mirror on X as a negative X scale', () => {
    const back = decomposeTransform(composeTransform({ scale: [-1, 1, 1] }));
    expectVecClose(back.scale, [-1, 1, 1]);
    expectVecClose(back.rotation, [0, 0, 0]);
  });

  it('moves a mirror on Z onto X with a half turn about Y', () => {
    const back = decomposeTransform(composeTransform({ scale: [1, 1, -1] }));
    expectVecClose(back.scale, [-1, 1, 1]);
    expectMatrixClose(composeTransform({ rotation: back.rotation }), new Matrix4().makeRotationY(Math.PI));
  });

  it('accepts a child under a uniformly scaled, rotated parent', () => {
    const parent = composeTransform({ position: [1, 2, 3], rotation: [0, 0, 30], scale: [2, 2, 2] });
    const world = parent.clone().multiply(composeTransform({ rotation: [10, 0, 0], scale: [1, 3, 1] }));
    expectMatrixClose(composeTransform(decomposeTransform(world)), world);
  });

  it('tolerates rounding noise relative to each element', () => {
    const noisy = composeTransform({ position: [800, 0, 0], scale: [5, 5, 5] });
    noisy.elements[0] = (noisy.elements[0] as number) + 4e-7; // within 1e-7 × 5
    noisy.elements[12] = (noisy.elements[12] as number) + 7e-5; // within 1e-7 × 800
    expect(() => decomposeTransform(noisy)).not.toThrow();
  });

  const sheared = composeTransform({ scale: [2, 1, 1] }).multiply(composeTransform({ rotation: [0, 0, 45] }));
  const slightlySheared = new Matrix4().identity();
  slightlySheared.elements[4] = 1e-5;
  const flat = composeTransform({ position: [1, 2, 3] });
  flat.elements[0] = 0;
  const projective = new Matrix4().identity();
  projective.elements[3] = 0.5;
  const withNaN = new Matrix4().identity();
  withNaN.elements[13] = Number.NaN;
  const withInfinity = new Matrix4().identity();
  withInfinity.elements[5] = Number.POSITIVE_INFINITY;

  it.each([
    ['a non-uniform parent rotated against its child', sheared],
    ['a slight shear', slightlySheared],
    ['a collapsed axis (determinant 0)', flat],
    ['an all-zero matrix', new Matrix4().set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)],
    ['a projective bottom row', projective],
    ['a NaN element', withNaN],
    ['an infinite element', withInfinity],
  ])('refuses %s', (_, matrix) => {
    expect(() => decomposeTransform(matrix)).toThrow(new Error(skew));
  });

  it('does not change its argument', () => {
    const matrix = composeTransform({ position: [1, 2, 3], rotation: [10, 20, 30], scale: [-2, 1, 1] });
    const before = [...matrix.elements];
    decomposeTransform(matrix);
    expect(matrix.elements).toEqual(before);
  });
});
