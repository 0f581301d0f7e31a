/** How the selection shows in the view: orange outlines and the gizmo on the selected parts. */
import { Box3, MathUtils, type Object3D } from 'three';
import type { TransformControlsMode } from 'three/examples/jsm/controls/TransformControls.js';
import { findPartObject } from '../geometry/builtModel';
import { isVisibleInTree, visibleWorldBox } from '../geometry/exportGeometry';
import type { PartPath } from '../scene/types';
import type { ViewportStage } from './viewportStage';

export type GizmoMode = TransformControlsMode;

/** The selection as one comparable text: the list, else the single path, joined with ",". */
export function selectionKey(selection: readonly PartPath[] | undefined, selected: PartPath | undefined): string {
  return (selection ?? (selected === undefined ? [] : [selected])).join(',');
}

export interface SnapSteps {
  /** Metres. */
  translation: number | null;
  /** Radians. */
  rotation: number | null;
  scale: number | null;
}

/** A move step turns every kind of gizmo snapping on; none (or 0) turns it all off. */
export function snapSteps(snap: number): SnapSteps {
  return snap > 0
    ? { translation: snap, rotation: MathUtils.degToRad(15), scale: 0.1 }
    : { translation: null, rotation: null, scale: null };
}

/** The common world box of what is visible of the objects. */
export function targetsBox(targets: readonly Object3D[]): Box3 {
  return targets.reduce((box, target) => box.union(visibleWorldBox(target)), new Box3());
}

/** Fits the outlines to where the selected objects are now. */
export function refreshOutlines(stage: ViewportStage): void {
  const [single] = stage.targets;
  if (stage.targets.length === 1 && single) stage.highlight.setFromObject(single);
  else if (stage.targets.length > 1) stage.multiHighlight.box.copy(targetsBox(stage.targets));
  stage.dirty = true;
}

export interface SelectionSettings {
  key: string;
  mode: GizmoMode;
  snap: number;
  /** The owner takes gizmo drags and the view is not disabled. */
  gizmoAllowed: boolean;
}

/**
 * Outlines the visible selected parts (one box around one part, one common box around
 * several) and puts the gizmo on the part, or on the pivot at the centre of several. The gizmo
 * stays off unless every selected part is there and visible.
 */
export function applySelection(stage: ViewportStage, settings: SelectionSettings): void {
  const paths = settings.key === '' ? [] : settings.key.split(',');
  const model = stage.model;
  const found = paths.map((path) => (model ? findPartObject(model, path) : null));
  stage.targets = found.filter((object): object is Object3D => object !== null && isVisibleInTree(object));
  const several = stage.targets.length > 1;

  stage.highlight.visible = stage.targets.length === 1;
  stage.multiHighlight.visible = several;
  if (several) {
    targetsBox(stage.targets).getCenter(stage.pivot.position);
    stage.pivot.rotation.set(0, 0, 0);
    stage.pivot.scale.set(1, 1, 1);
    stage.pivot.updateMatrixWorld(true);
  }
  refreshOutlines(stage);

  const { transform } = stage;
  const steps = snapSteps(settings.snap);
  transform.setSpace(several ? 'world' : 'local');
  transform.setMode(settings.mode);
  transform.setTranslationSnap(steps.translation);
  transform.setRotationSnap(steps.rotation);
  transform.setScaleSnap(steps.scale);

  const carrier = several ? stage.pivot : stage.targets[0];
  const everyPartShown = stage.targets.length === paths.length;
  if (carrier && settings.gizmoAllowed && everyPartShown) transform.attach(carrier);
  else transform.detach();
  stage.dirty = true;
}
