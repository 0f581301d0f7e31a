/** Stages with built models for the view's Node tests. */
import { buildScene } from '../geometry/build';
import { sceneOf } from '../geometry/testScenes';
import { createStage, showModel, type ViewportStage } from './viewportStage';

/**
 * Two unit boxes at x = −1 and x = 3, a hidden box, and a group stretched twice along X that
 * holds a sphere turned 30° about Z.
 */
export function selectionStage(): ViewportStage {
  const stage = createStage(null);
  showModel(
    stage,
    buildScene(
      sceneOf([
        { type: 'box', position: [-1, 0, 0] },
        { type: 'box', position: [3, 0, 0] },
        { type: 'box', hidden: true },
        { type: 'group', position: [0, 2, 0], scale: [2, 1, 1], children: [{ type: 'sphere', rotation: [0, 0, 30] }] },
      ]),
    ),
  );
  return stage;
}
