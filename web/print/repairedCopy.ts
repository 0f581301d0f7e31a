import { Matrix4, Vector3 } from 'three';
import { findPartObject } from '../geometry/builtModel';
import type { ProjectHistory, Revision } from '../history/history';
import { maxRevisions } from '../history/history';
import { replaceNodeAt } from '../editing/nodeEdits';
import type { BuiltModel } from '../geometry/build';
import type { AssetRecord } from '../geometry/importedMesh';
import { importModel } from '../geometry/importModel';
import { assertUnlocked, flattenParts } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument, SceneNode } from '../scene/types';
import type { RepairResult } from './repairPrint';

export const sourceChangedMessage = 'The source model changed. Reopen printing preparation.';
export const missingSourcePartMessage = 'Missing source part.';
export const repairRevisionPrompt = 'Print repair';
export const savedCopyNotice =
  'Saved a repaired project copy. The original project is preserved; Undo restores the original shapes in this copy.';

/**
 * Binary STL of a world-millimetre soup in the frame that `toLocal` maps world metres into;
 * a mirroring frame swaps each triangle's last two corners so its faces keep their side.
 */
export function writeBinaryStl(positions: Float64Array, toLocal: Matrix4): Blob {
  const triangles = positions.length / 9;
  const buffer = new ArrayBuffer(84 + 50 * triangles);
  const view = new DataView(buffer);
  view.setUint32(80, triangles, true);
  const mirrored = toLocal.determinant() < 0;
  const corner = new Vector3();
  const q = [new Vector3(), new Vector3(), new Vector3()];
  for (let t = 0; t < triangles; t++) {
    const record = 84 + 50 * t;
    for (let c = 0; c < 3; c++) {
      const source = mirrored && c > 0 ? 3 - c : c;
      const at = 9 * t + 3 * source;
      corner.set(positions[at] as number, positions[at + 1] as number, positions[at + 2] as number);
      corner.multiplyScalar(0.001).applyMatrix4(toLocal).multiplyScalar(1000);
      [corner.x, corner.y, corner.z].forEach((value, axis) => view.setFloat32(record + 12 + 12 * c + 4 * axis, value, true));
      // The normal is taken from the corners as stored, after rounding to single precision.
      (q[c] as Vector3).set(
        view.getFloat32(record + 12 + 12 * c, true),
        view.getFloat32(record + 16 + 12 * c, true),
        view.getFloat32(record + 20 + 12 * c, true),
      );
    }
    const [q0, q1, q2] = q as [Vector3, Vector3, Vector3];
    const normal = new Vector3().subVectors(q1, q0).cross(new Vector3().subVectors(q2, q0));
    if (normal.lengthSq() > 0) normal.normalize();
    view.setFloat32(record, normal.x, true);
    view.setFloat32(record + 4, normal.y, true);
    view.setFloat32(record + 8, normal.z, true);
  }
  return new Blob([buffer], { type: 'model/stl' });
}

/** The document with every repaired part turned into a stored mesh at its own place, and the new assets. */
export async function buildRepairedCopy(
  doc: SceneDocument,
  model: BuiltModel,
  repair: RepairResult,
  signal: AbortSignal,
): Promise<{ doc: SceneDocument; assets: AssetRecord[] }> {
  let next: SceneDocument = { ...doc, version: 3 };
  model.updateMatrixWorld(true);
  const assets: AssetRecord[] = [];
  for (const id of repair.changed) {
    const entry = flattenParts(next).find((part) => part.node.id === id);
    const part = repair.parts.find((each) => each.id === id);
    if (!entry || !part) throw new Error(sourceChangedMessage);
    assertUnlocked(next, [entry.path]);
    const object = findPartObject(model, entry.path);
    if (!object) throw new Error(missingSourcePartMessage);
    const stl = writeBinaryStl(part.positions, object.matrixWorld.clone().invert());
    const asset = await importModel(stl, entry.node.name || 'Repaired part', { format: 'stl', unit: 'mm', up: 'y' }, signal);
    assets.push(asset);
    const { children: _children, params: _params, operation: _operation, ...fields } = entry.node;
    const node = {
      ...fields,
      type: 'mesh',
      assetId: asset.id,
      ...(entry.node.material ? { material: { ...entry.node.material, color: part.color } } : { material: { color: part.color } }),
    } as SceneNode;
    next = replaceNodeAt(next, entry.path, node);
  }
  return { doc: normalizeScene({ ...next, version: 3 }), assets };
}

/** The copy's history: the revisions up to the current one, then the repair, of which the last 30 stay. */
export function repairedHistory(project: ProjectHistory, doc: SceneDocument): ProjectHistory {
  const revision: Revision = { prompt: repairRevisionPrompt, provider: 'manual', ms: 0, doc };
  const history = [...project.history.slice(0, project.index + 1), revision].slice(-maxRevisions);
  return { index: history.length - 1, history };
}
