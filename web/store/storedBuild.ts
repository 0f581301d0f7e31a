/** The studio's builds: a document in its own worker, its imported meshes read from the library. */
import type { BuiltModel } from '../geometry/build';
import { buildInWorkerWith, type AssetReader, type BuildAsset } from '../geometry/buildInWorker';
import type { SceneDocument } from '../scene/types';
import { readAssets } from './store';

// The library hands back whole stored records; its own type names only the fields it reads.
const readStoredAssets = readAssets as unknown as AssetReader;

/** `buildInWorkerWith` reading the library's stored assets. */
export function buildInWorker(
  doc: SceneDocument,
  signal?: AbortSignal,
  supplemental: readonly BuildAsset[] = [],
): Promise<BuiltModel> {
  return buildInWorkerWith(readStoredAssets, doc, signal, supplemental);
}
