/** Helpers of the tests that build booleans and hand them to print preparation and outside readers. */
import type { Group } from 'three';
import { disposeTree } from '../geometry/disposeTree';
import { exportModel } from '../library/export';
import type { SceneDocument } from '../scene/types';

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
