/** Messages between the page and the build worker. */
import type { SceneDocument } from '../scene/types';
import type { ImportedMesh } from './importedMesh';
import type { ModelJson } from './modelHandover';

/** Page to worker, copied: stored asset records stay intact on the page. */
export interface BuildRequest {
  /** As the caller holds it; the worker normalises it again. */
  doc: SceneDocument;
  /** Only the mesh data of each referenced asset, by asset id. */
  assets: Map<string, Pick<ImportedMesh, 'primitives' | 'triangles'>>;
}

/** Worker to page, exactly one per request; the model's buffers are transferred. */
export type BuildReply = { model: ModelJson } | { error: string };

/** The answer to a thrown value that carries no message of its own. */
export const unableToBuildMessage = 'Unable to build model';
