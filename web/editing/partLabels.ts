/** How parts are named in the parts list and the footer readout. */
import type { SceneNode } from '../scene/types';

export const idleReadout = 'Drag to orbit · Scroll / pinch to zoom · Tap to select';

/** The node's name, or its type when it has none. */
export function partName(node: SceneNode): string {
  return node.name || node.type;
}

/** First line of a parts list entry: "▱" for a group, "◇" for anything else, then the name. */
export function partTitle(node: SceneNode): string {
  return `${node.type === 'group' ? '▱' : '◇'} ${partName(node)}`;
}

/** Second line: the type and the part's own flags (flags inherited from parents are not shown). */
export function partDetail(node: SceneNode): string {
  return `${node.type}${node.hidden ? ' · Hidden' : ''}${node.locked ? ' · Locked' : ''}`;
}

/** The footer text: the part being edited, or how to use the viewport. */
export function editingReadout(selectedNode: SceneNode | null): string {
  return selectedNode ? `Editing: ${partName(selectedNode)}` : idleReadout;
}
