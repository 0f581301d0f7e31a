/** Helpers of the tests that build booleans and hand them to print preparation and outside readers. */
import type { Group } from 'three';
import { disposeTree } from '../geometry/disposeTree';
import { manifoldEngine } from '../geometry/manifoldEngine';
import { combineSolids, solidOf } from '../geometry/manifoldSolid';
import { partGeometry } from '../geometry/partGeometry';
import { exportModel } from '../library/export';
import { composeTransform } from '../scene/transform';
import type { SceneDocument, SceneNode } from '../scene/types';

/** A seeded source of numbers in [0, 1) (mulberry32). */
export function seeded(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The model's STL export; the model is freed. */
export async function stlOf(model: Group, doc: SceneDocument): Promise<Uint8Array> {
  let stl: Uint8Array | undefined;
  try {
    await exportModel(model, doc, 'stl', async (blob) => {
      stl = new Uint8Array(await blob.arrayBuffer());
      return true;
    });
  } finally {
    disposeTree(model);
  }
  return stl!;
}

/** The engine's own result of a boolean of two primitives, before the builder holds it to the print check: its volume and surface area. */
export function engineResult(node: SceneNode): { volume: number; area: number } {
  const engine = manifoldEngine();
  const [first, second] = (node.children ?? []).map((operand) => solidOf(engine, partGeometry(operand).applyMatrix4(composeTransform(operand)))!);
  const result = combineSolids(first!, second!, node.operation ?? 'union');
  try {
    return { volume: result.volume(), area: result.surfaceArea() };
  } finally {
    for (const solid of [first, second, result]) solid!.delete();
  }
}
