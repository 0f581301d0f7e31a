/**
 * The model of a viewer snapshot: the visible meshes baked to world space and written as one
 * GLB, stripped of part names and any data of the project.
 */
import type { Mesh, Object3D } from 'three';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { disposeTree } from '../geometry/disposeTree';
import { bakeForExport } from '../geometry/exportGeometry';
import { maxAssetTriangles, maxModelFileBytes } from '../scene/limits';

export const snapshotModelMessages = {
  triangles: 'Viewer snapshots support 150,000 triangles. Reduce the mesh or hide some parts first.',
  size: 'This viewer snapshot exceeds 25 MB. Reduce the mesh or texture size first.',
} as const;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('Aborted', 'AbortError');
}

function triangleCount(mesh: Mesh): number {
  const { index, attributes } = mesh.geometry;
  return Math.floor((index ? index.count : (attributes.position?.count ?? 0)) / 3);
}

/** The visible part of `model` as a GLB blob ("model/gltf-binary"). */
export async function makeSnapshotModel(model: Object3D, signal: AbortSignal): Promise<Blob> {
  if (signal.aborted) throw abortReason(signal);
  const copy = bakeForExport(model, 1);
  try {
    let triangles = 0;
    copy.traverse((object) => {
      object.name = '';
      object.userData = {};
      if ((object as Mesh).isMesh) triangles += triangleCount(object as Mesh);
    });
    if (triangles > maxAssetTriangles) throw new Error(snapshotModelMessages.triangles);
    const glb = await new GLTFExporter().parseAsync(copy, { binary: true });
    if (signal.aborted) throw abortReason(signal);
    const blob = new Blob([glb as ArrayBuffer], { type: 'model/gltf-binary' });
    if (blob.size > maxModelFileBytes) throw new Error(snapshotModelMessages.size);
    return blob;
  } finally {
    disposeTree(copy);
  }
}
