/** Inserting a saved component: an independent copy in a group of its own, appended as the last root. */
import { collectAssetIds } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';
import type { ComponentRecord } from '../store/records';
import { forEachInSubtree, newGroup, type EditResult } from './workingCopy';

/**
 * The current document (or none) with a copy of the component's roots appended inside one
 * new group named after it. Every copied part gets a fresh ID, so repeated insertions never
 * collide; the group has no transform, so the copy keeps its saved placement.
 */
export function appendComponentCopy(current: SceneDocument | null, component: SceneDocument, name: string): EditResult {
  const nodes = structuredClone(component.nodes);
  for (const node of nodes) {
    forEachInSubtree(node, (part) => {
      part.id = crypto.randomUUID();
    });
  }
  const group = newGroup(name, nodes);
  const needsMeshes = current?.version === 3 || collectAssetIds(component).length > 0;
  const doc = normalizeScene({
    ...(current?.name !== undefined ? { name: current.name } : {}),
    version: needsMeshes ? 3 : 2,
    nodes: [...(current?.nodes ?? []), group],
  });
  return { doc, ids: [group.id] };
}

export type CommitEdit = (proposed: SceneDocument, selection: readonly string[], label: string) => Promise<boolean>;

/**
 * Commits a copy of the component as one revision "Inserted " + name; the new group becomes
 * the selection. Failures end on the studio's error line, like every manual edit.
 */
export async function insertComponent(
  record: ComponentRecord,
  current: SceneDocument | null,
  commitEdit: CommitEdit,
  showError: (error: unknown) => void,
): Promise<void> {
  try {
    const { doc, ids } = appendComponentCopy(current, record.doc, record.name);
    await commitEdit(doc, ids, `Inserted ${record.name}`);
  } catch (error) {
    showError(error);
  }
}
