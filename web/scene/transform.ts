import { Euler, MathUtils, Matrix4, Quaternion, Vector3 } from 'three';
import type { TransformChange, Vec3 } from './types';

export const skewMessage =
  'This edit would skew the geometry. Use uniform parent scales or align the parts’ axes first.';

/** Relative tolerance of the recompose check, per matrix element. */
const recomposeTolerance = 1e-7;

/** Local matrix of a node: translation × rotation (XYZ Euler, degrees) × scale; missing parts are the identity's. */
export function composeTransform(transform: TransformChange): Matrix4 {
  const [px, py, pz] = transform.position ?? [0, 0, 0];
  const [rx, ry, rz] = transform.rotation ?? [0, 0, 0];
  const [sx, sy, sz] = transform.scale ?? [1, 1, 1];
  const rotation = new Quaternion().setFromEuler(
    new Euler(rx * MathUtils.DEG2RAD, ry * MathUtils.DEG2RAD, rz * MathUtils.DEG2RAD, 'XYZ'),
  );
  return new Matrix4().compose(new Vector3(px, py, pz), rotation, new Vector3(sx, sy, sz));
}

/**
 * Splits a matrix into position, rotation (XYZ Euler, degrees) and scale. A mirror
 * always lands on X as a negative scale. A matrix that these three cannot express
 * (shear, a collapsed axis, a projective row, a non-finite element) is refused,
 * because writing the parts back would silently change the geometry.
 */
export function decomposeTransform(matrix: Matrix4): Required<TransformChange> {
  const position = new Vector3();
  const quaternion = new Quaternion();
  const scale = new Vector3();
  matrix.decompose(position, quaternion, scale);

  const recomposed = new Matrix4().compose(position, quaternion, scale).elements;
  const holdsOnlyTheParts = matrix.elements.every((element, i) => {
    const back = recomposed[i] as number;
    return Number.isFinite(element) && Math.abs(element - back) <= recomposeTolerance * Math.max(1, Math.abs(element));
  });
  if (!holdsOnlyTheParts) throw new Error(skewMessage);

  const euler = new Euler().setFromQuaternion(quaternion, 'XYZ');
  return {
    position: position.toArray() as Vec3,
    rotation: [euler.x * MathUtils.RAD2DEG, euler.y * MathUtils.RAD2DEG, euler.z * MathUtils.RAD2DEG],
    scale: scale.toArray() as Vec3,
  };
}
