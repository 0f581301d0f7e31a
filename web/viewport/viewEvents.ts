/**
 * The view's own listeners: clicks and taps that pick parts, the ways a gizmo drag is
 * abandoned, and the loss of the WebGL context.
 */
import type { PartPath } from '../scene/types';
import type { GizmoDrag } from './gizmoDrag';
import { isClick, pickPart, pointerNdc } from './picking';
import type { ViewportState } from './viewportState';

export interface ViewEventHandlers {
  /** Whether anyone takes picks now (no ray is cast otherwise). */
  picking(): boolean;
  select(path: PartPath | null, additive: boolean): void;
  contextLost(): void;
}

/**
 * Installs the listeners after the controls and the gizmo, which therefore see every press
 * first. Returns the function that removes them.
 */
export function listenToView(state: ViewportState, drag: GizmoDrag, container: HTMLElement, handlers: ViewEventHandlers): () => void {
  const canvas = state.renderer.domElement;
  const { pointer } = drag;

  const onPointerDown = (event: PointerEvent) => {
    pointer.press = { x: event.clientX, y: event.clientY };
    pointer.suppressPick = state.transform.dragging;
  };

  const onPointerUp = (event: PointerEvent) => {
    const release = { x: event.clientX, y: event.clientY };
    if (pointer.suppressPick || !state.model || !pointer.press || !isClick(pointer.press, release)) return;
    if (!handlers.picking()) return;
    const path = pickPart(state.model, state.camera, pointerNdc(release, container.getBoundingClientRect()));
    handlers.select(path, event.shiftKey || event.ctrlKey || event.metaKey);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') drag.cancel();
  };
  const onCancel = () => drag.cancel();

  const onContextLost = (event: Event) => {
    event.preventDefault();
    handlers.contextLost();
  };

  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointerup', onPointerUp);
  canvas.addEventListener('pointercancel', onCancel);
  canvas.addEventListener('webglcontextlost', onContextLost);
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('blur', onCancel);
  return () => {
    canvas.removeEventListener('pointerdown', onPointerDown);
    canvas.removeEventListener('pointerup', onPointerUp);
    canvas.removeEventListener('pointercancel', onCancel);
    canvas.removeEventListener('webglcontextlost', onContextLost);
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('blur', onCancel);
  };
}
