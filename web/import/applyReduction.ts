/** Applying a reviewed reduction: the selected `mesh` node points at the reduced asset, as one revision. */
import type { CommitPath } from '../editing/commitPath';
import { replaceNodeAt } from '../editing/nodeEdits';
import { resolvePartPath } from '../scene/addressing';
import type { PartPath, SceneDocument } from '../scene/types';
import type { AssetRecord } from '../geometry/importedMesh';

export const reductionLabel = 'Reduced mesh polygons';

/**
 * The node keeps its id, name, transform, flags and material overrides; the source asset stays
 * stored, so Undo brings the unreduced mesh back.
 */
export function applyReduction(
  commitEdit: CommitPath['commitEdit'],
  doc: SceneDocument | null,
  path: PartPath,
  reduced: AssetRecord,
): Promise<boolean> {
  if (!doc) return Promise.resolve(false);
  const node = resolvePartPath(doc, path);
  const proposed = replaceNodeAt(doc, path, { ...node, assetId: reduced.id });
  return commitEdit(proposed, [node.id], reductionLabel, [reduced]);
}
