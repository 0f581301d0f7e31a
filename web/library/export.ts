/**
 * Model files for the outside world: the visible parts as GLB, STL (millimetres) or OBJ
 * (metres), and the current document as a project file (a package when it has imported
 * meshes, plain scene JSON otherwise). Loaded on first use, with the three.js exporters.
 */
import type { Object3D } from 'three';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { OBJExporter } from 'three/examples/jsm/exporters/OBJExporter.js';
import { STLExporter } from 'three/examples/jsm/exporters/STLExporter.js';
import type { BuiltModel } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { bakeForExport, bakedPartNames, visibleClone } from '../geometry/exportGeometry';
import { collectAssetIds } from '../scene/addressing';
import type { SceneDocument } from '../scene/types';
import { saveBlob } from '../platform/saveBlob';

export type ExportKind = 'glb' | 'stl' | 'obj' | 'json';

export const notBuiltMessage = 'Wait for the model to finish building before exporting.';
const defaultPackageName = 'Project';
const millimetresPerMetre = 1000;

export type SaveFile = (blob: Blob, fileName: string) => Promise<boolean>;

/**
 * The file name stem of a document: its name in lower case, every run of characters other
 * than a–z and 0–9 made one hyphen, without a hyphen at either end; "model" when nothing is left.
 */
export function fileStem(doc: SceneDocument): string {
  const stem = (doc.name ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return stem || 'model';
}

/** A baked copy lives only as long as its encoding. */
function encodeBaked<T>(built: BuiltModel, scale: number, encode: (baked: Object3D) => T): T {
  const baked = bakeForExport(built, scale);
  try {
    return encode(baked);
  } finally {
    disposeTree(baked);
  }
}

/**
 * One name per baked mesh for its OBJ "o" line: its part's name with every run of characters
 * other than letters (with their marks), digits, "_", "-" and "." made one "_" ("part" when
 * nothing is left), and "_2", "_3" … added where an earlier object has the name already.
 * Readers join an object without a name, or with a name met before, into one; some take only
 * the first word of a name, or a "#" and a final "\" as a comment and a continued line.
 */
function objectNames(partNames: readonly string[]): string[] {
  const taken = new Set<string>();
  return partNames.map((partName) => {
    const word = partName.replace(/[^\p{L}\p{M}\p{N}_.-]+/gu, '_').replace(/^_+|_+$/g, '') || 'part';
    let name = word;
    for (let n = 2; taken.has(name); n += 1) name = `${word}_${n}`;
    taken.add(name);
    return name;
  });
}

async function projectFile(doc: SceneDocument): Promise<[Blob, string]> {
  const stem = fileStem(doc);
  if (collectAssetIds(doc).length > 0) {
    const { projectPackage } = await import('./package');
    return [await projectPackage(doc, doc.name || defaultPackageName), `${stem}.pelmox`];
  }
  return [new Blob([JSON.stringify(doc, null, 2)], { type: 'application/json' }), `${stem}.pelmox.json`];
}

async function modelFile(built: BuiltModel, kind: Exclude<ExportKind, 'json'>, stem: string): Promise<[Blob, string]> {
  built.updateMatrixWorld(true);
  switch (kind) {
    case 'glb': {
      const glb = await new GLTFExporter().parseAsync(visibleClone(built), { binary: true });
      return [new Blob([glb as ArrayBuffer], { type: 'model/gltf-binary' }), `${stem}.glb`];
    }
    case 'stl': {
      const stl = encodeBaked(built, millimetresPerMetre, (baked) => new STLExporter().parse(baked, { binary: true }));
      return [new Blob([stl], { type: 'model/stl' }), `${stem}.stl`];
    }
    case 'obj': {
      const names = objectNames(bakedPartNames(built));
      const obj = encodeBaked(built, 1, (baked) => {
        baked.children.forEach((mesh, i) => (mesh.name = names[i] as string));
        return new OBJExporter().parse(baked);
      });
      return [new Blob([obj], { type: 'text/plain' }), `${stem}.obj`];
    }
  }
}

/**
 * Writes one file of the model and saves it; true when saved, false when the user cancelled
 * the save dialog. Only the document is written: the history stays in the library.
 */
export async function exportModel(
  built: BuiltModel | null,
  doc: SceneDocument,
  kind: ExportKind,
  save: SaveFile = saveBlob,
): Promise<boolean> {
  if (kind === 'json') return save(...(await projectFile(doc)));
  if (!built) throw new Error(notBuiltMessage);
  return save(...(await modelFile(built, kind, fileStem(doc))));
}
