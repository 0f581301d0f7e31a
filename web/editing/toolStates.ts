/**
 * Which hand tools a selection allows, and the material controls' working values. Hide, show,
 * lock and unlock stay available on locked parts; everything that changes geometry or
 * structure does not.
 */
import { isPathLocked, pathHasFlag, resolvePartPath } from '../scene/addressing';
import type { PartPath, SceneDocument, SceneMaterial, SceneNode } from '../scene/types';

export interface SelectionToolState {
  count: number;
  locked: boolean;
  allHidden: boolean;
  /** Hide/show and lock/unlock. */
  canFlag: boolean;
  canDuplicate: boolean;
  canGroup: boolean;
  canUngroup: boolean;
  canDelete: boolean;
  /** The mirror and align field set. */
  canWorldTool: boolean;
  canAlign: boolean;
}

export function selectionToolState(
  doc: SceneDocument,
  paths: readonly PartPath[],
  disabled: boolean,
  hasBuiltModel: boolean,
): SelectionToolState {
  const locked = paths.some((path) => isPathLocked(doc, path));
  const allHidden = paths.length > 0 && paths.every((path) => pathHasFlag(doc, path, 'hidden'));
  const off = disabled || paths.length === 0;
  const editable = !off && !locked;
  const canWorldTool = editable && hasBuiltModel;
  return {
    count: paths.length,
    locked,
    allHidden,
    canFlag: !off,
    canDuplicate: editable,
    canGroup: editable && paths.length >= 2,
    canUngroup: editable && paths.every((path) => resolvePartPath(doc, path).type === 'group'),
    canDelete: editable,
    canWorldTool,
    canAlign: canWorldTool && paths.length >= 2,
  };
}

/** The three numeric finishes the material inspector edits. */
export type MaterialNumberKey = 'metalness' | 'roughness' | 'opacity';

export const materialNumberKeys: readonly MaterialNumberKey[] = ['metalness', 'roughness', 'opacity'];

export type MaterialDraft = Partial<SceneMaterial>;

/** The draft with one number typed in; an emptied field removes the key, so the default applies. */
export function withMaterialNumber(draft: MaterialDraft, key: MaterialNumberKey, text: string): MaterialDraft {
  const next: MaterialDraft = { ...draft };
  if (text.trim() === '') delete next[key];
  else next[key] = Number(text);
  return next;
}

/** Every present number is finite and within 0 to 1. */
export function materialDraftValid(draft: MaterialDraft): boolean {
  return materialNumberKeys.every((key) => {
    const value = draft[key];
    return value === undefined || (Number.isFinite(value) && value >= 0 && value <= 1);
  });
}

export const defaultPartColor = '#b0b4bb';

/** The part colour the picker shows; three-digit colours and missing ones show the default. */
export function shownPartColor(node: SceneNode): string {
  const color = node.material?.color;
  return typeof color === 'string' && color.length === 7 ? color : defaultPartColor;
}
