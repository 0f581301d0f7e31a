import { useMemo, useRef } from 'react';
import { isPathLocked, resolvePartPath } from '../scene/addressing';
import type { PartId, PartPath, PathChange, SceneDocument, SceneNode, TransformChange } from '../scene/types';
import type { CommitSelection } from './commitPath';
import { duplicatePart } from './duplicateParts';
import { changedMaterialLabel, changedPartColorLabel, duplicatedPartLabel, transformedPartLabel, transformedSelectionLabel } from './editLabels';
import { recolorPart, replaceNodeAt } from './nodeEdits';
import type { SelectionView } from './selection';
import type { MaterialDraft } from './toolStates';
import { setTransform, setTransforms } from './transformEdits';

export interface SelectionEditsContext {
  currentDoc: SceneDocument | null;
  selection: SelectionView;
  controlsDisabled: boolean;
  commitEdit: (proposed: SceneDocument, selection: CommitSelection, label: string) => Promise<boolean>;
  setError: (message: string) => void;
  friendlyError: (error: unknown) => string;
}

export interface SelectionEdits {
  transformPart: (path: PartPath, change: TransformChange, label?: string) => void;
  transformSelection: (changes: PathChange[]) => void;
  /** A selection tool's result, committed with the parts it selects. */
  commitResult: (doc: SceneDocument, ids: readonly PartId[], label: string) => void;
  duplicateSelectedPart: () => void;
  applyMaterial: (material: MaterialDraft) => void;
  /** Resolves with whether the colour was committed. */
  recolorSelectedPart: (color: string) => Promise<boolean>;
}

/** The hand tools' commits for the studio root, reading its latest render's values. */
export function useSelectionEdits(context: SelectionEditsContext): SelectionEdits {
  const live = useRef(context);
  live.current = context;
  return useMemo(() => createSelectionEdits(live), []);
}

/**
 * The commits of the hand tools. Each reads the document and selection of the latest render
 * when it runs, so an edit is always made on the document its paths came from.
 */
export function createSelectionEdits(live: { readonly current: SelectionEditsContext }): SelectionEdits {
  const attempt = (edit: (doc: SceneDocument) => void) => {
    const { currentDoc, controlsDisabled, setError, friendlyError } = live.current;
    if (!currentDoc || controlsDisabled) return;
    try {
      edit(currentDoc);
    } catch (error) {
      setError(friendlyError(error));
    }
  };

  /** Replaces the selected part with a new version of itself; locked parts are left alone. */
  const replaceSelected = (label: string, remake: (doc: SceneDocument, path: PartPath) => SceneNode): Promise<boolean> => {
    let committed = Promise.resolve(false);
    attempt((doc) => {
      const path = live.current.selection.selectedPath;
      if (path === null || isPathLocked(doc, path)) return;
      const node = remake(doc, path);
      committed = live.current.commitEdit(replaceNodeAt(doc, path, node), [node.id], label);
    });
    return committed;
  };

  return {
    transformPart: (path, change, label = transformedPartLabel) =>
      attempt((doc) => void live.current.commitEdit(setTransform(doc, path, change), { path }, label)),
    transformSelection: (changes) =>
      attempt((doc) => {
        const result = setTransforms(doc, changes);
        void live.current.commitEdit(result.doc, result.ids, transformedSelectionLabel);
      }),
    commitResult: (doc, ids, label) => void live.current.commitEdit(doc, ids, label),
    duplicateSelectedPart: () =>
      attempt((doc) => {
        const path = live.current.selection.selectedPath;
        if (path === null) return;
        const copy = duplicatePart(doc, path);
        void live.current.commitEdit(copy.doc, { path: copy.path }, duplicatedPartLabel);
      }),
    applyMaterial: (material) =>
      void replaceSelected(changedMaterialLabel, (doc, path) => ({ ...resolvePartPath(doc, path), material: { ...material } })),
    recolorSelectedPart: (color) => replaceSelected(changedPartColorLabel, (doc, path) => recolorPart(resolvePartPath(doc, path), color)),
  };
}
