import { useCallback, useEffect, useState } from 'react';
import type { SceneDocument } from '../scene/types';
import { sceneJsonText } from './sceneJson';

export interface SceneJsonEditorState {
  open: boolean;
  text: string;
  setText(text: string): void;
  toggle(): void;
  close(): void;
}

/**
 * The Scene JSON editor's open flag and text. Every change of the current document (a
 * commit, Undo, Redo, another project) replaces the text with that document; the open flag
 * stays as it is.
 */
export function useSceneJsonEditor(currentDoc: SceneDocument | null): SceneJsonEditorState {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(() => sceneJsonText(currentDoc));
  useEffect(() => setText(sceneJsonText(currentDoc)), [currentDoc]);
  const toggle = useCallback(() => setOpen((shown) => !shown), []);
  const close = useCallback(() => setOpen(false), []);
  return { open, text, setText, toggle, close };
}
