/** When the Delete key deletes the selected parts, and when it belongs to whatever has focus. */

/** The parts of a key press the rule reads. */
export interface DeleteKeyPress {
  key: string;
  repeat: boolean;
  target: EventTarget | null;
}

/** What the studio knows at the moment of the key press. */
export interface DeleteKeyContext {
  libraryOpen: boolean;
  reviewPending: boolean;
  printOpen: boolean;
  controlsDisabled: boolean;
  dragging: boolean;
  hasDocument: boolean;
  selectedPathCount: number;
  /** Some `dialog` element of the page is open. */
  dialogOpen: boolean;
}

/** Any editable element: a contenteditable attribute counts unless it says "false". */
const textEntrySelector = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

/** The key press lands in a field that edits text, where Delete must stay the field's. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  const element = target as { closest?: unknown } | null;
  return typeof element?.closest === 'function' && (target as Element).closest(textEntrySelector) !== null;
}

/** Some native dialog under `root` is open. */
export function hasOpenDialog(root: ParentNode): boolean {
  return root.querySelector('dialog[open]') !== null;
}

/** True when this press deletes the selection (held-down repeats and Backspace never do). */
export function deleteKeyActs(press: DeleteKeyPress, context: DeleteKeyContext): boolean {
  return (
    press.key === 'Delete' &&
    !press.repeat &&
    !context.libraryOpen &&
    !context.reviewPending &&
    !context.printOpen &&
    !context.controlsDisabled &&
    !context.dragging &&
    context.hasDocument &&
    context.selectedPathCount > 0 &&
    !context.dialogOpen &&
    !isTextEntryTarget(press.target)
  );
}
