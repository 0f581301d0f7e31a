/**
 * The studio's selection: part IDs in the order they were added, so it survives rebuilds,
 * undo and redo while the parts exist, turned into paths of the current document wherever a
 * tool needs them. Pure functions; the studio root holds the state.
 */
import { flattenParts, isPathLocked, pathsOfIds, resolvePartPath, type FlatPart } from '../scene/addressing';
import type { PartId, PartPath, SceneDocument, SceneNode } from '../scene/types';

/** What the studio derives from the current document and the selected IDs. */
export interface SelectionView {
  /** The selectable parts in pre-order (group children included, boolean operands not). */
  parts: FlatPart[];
  /** Topmost paths of the selected parts, in document order. */
  selectedPaths: PartPath[];
  /** The one selected path, or null unless exactly one part is selected. */
  selectedPath: PartPath | null;
  selectedNode: SceneNode | null;
  /** A selected part, one of its parents or something inside it is locked. */
  selectionLocked: boolean;
}

/** Modifier keys that make a click add to the selection. */
export interface ClickModifiers {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** Below this width the stage sits under the panel and is scrolled to after a change. */
export const narrowScreenQuery = '(max-width: 720px)';

export function viewSelection(doc: SceneDocument | null, selectedIds: readonly PartId[]): SelectionView {
  if (!doc) return { parts: [], selectedPaths: [], selectedPath: null, selectedNode: null, selectionLocked: false };
  const selectedPaths = pathsOfIds(doc, selectedIds);
  const selectedPath = selectedPaths.length === 1 ? (selectedPaths[0] as PartPath) : null;
  return {
    parts: flattenParts(doc),
    selectedPaths,
    selectedPath,
    selectedNode: selectedPath === null ? null : resolvePartPath(doc, selectedPath),
    selectionLocked: selectedPaths.some((path) => isPathLocked(doc, path)),
  };
}

/** A click adds or removes when Multi-select is on or Shift, Ctrl or Cmd is held. */
export function isAdditiveClick(multiSelect: boolean, modifiers: ClickModifiers): boolean {
  return multiSelect || modifiers.shiftKey || modifiers.ctrlKey || modifiers.metaKey;
}

function isInside(path: PartPath, outer: PartPath): boolean {
  return path.startsWith(`${outer}.`);
}

/**
 * The selection after a click on `path` (null: empty space). A plain click selects that part
 * alone and a plain click on nothing clears. An additive click toggles the part, and adding it
 * drops any selected part that contains it or lies inside it, so a part and its parent are
 * never selected together. A click on a path this document no longer has changes nothing.
 */
export function selectPart(
  doc: SceneDocument | null,
  selectedIds: readonly PartId[],
  path: PartPath | null,
  additive: boolean,
): PartId[] {
  if (!doc || path === null) return additive ? [...selectedIds] : [];
  let id: PartId;
  try {
    id = resolvePartPath(doc, path).id;
  } catch {
    // A click reported from a model built for an earlier document.
    return [...selectedIds];
  }
  if (!additive) return [id];
  if (selectedIds.includes(id)) return selectedIds.filter((selected) => selected !== id);
  const pathById = new Map(flattenParts(doc).map((part) => [part.node.id, part.path]));
  const related = (selected: PartId): boolean => {
    const selectedPath = pathById.get(selected);
    return selectedPath !== undefined && (isInside(selectedPath, path) || isInside(path, selectedPath));
  };
  return [...selectedIds.filter((selected) => !related(selected)), id];
}

/** "Select all": the root parts, in order (their children come along with them). */
export function selectAll(doc: SceneDocument): PartId[] {
  return doc.nodes.map((node) => node.id);
}

/**
 * The selection after the current document changed: the pending selection of a commit when
 * there is one, else the current one, keeping only parts the new document still lists, in
 * order and each once.
 */
export function pruneSelection(
  doc: SceneDocument | null,
  selectedIds: readonly PartId[],
  pending: readonly PartId[] | null,
): PartId[] {
  const listed = new Set(doc ? flattenParts(doc).map((part) => part.node.id) : []);
  return [...new Set(pending ?? selectedIds)].filter((id) => listed.has(id));
}

/**
 * Whether the stage should be scrolled into view after a document change: on a narrow screen,
 * when there is a document and the change did not come with its own selection.
 */
export function scrollsStageAfterChange(hasDocument: boolean, hadPendingSelection: boolean, narrowScreen: boolean): boolean {
  return hasDocument && !hadPendingSelection && narrowScreen;
}
