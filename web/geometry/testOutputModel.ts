/**
 * A small model with every feature the studio's file writers handle, for the tests that hand the
 * written files to outside readers: procedural parts inside a group (one translucent), a part
 * mirrored by its own scale, one mirrored through its group, a hidden part, and an imported STL
 * mesh, turned and mirrored. The GLB tests add a textured imported mesh.
 */
import type { SceneDocument } from '../scene/types';
import { buildScene, type BuiltModel } from './build';
import type { ImportSettings } from './importedMesh';
import { importFile } from './importFile';
import { binaryStl, type Triangle } from './testModels';
import { assetIdOf, sceneOf } from './testScenes';

/** How the wedge's STL is imported: millimetres, Z up, as most STL files are written. */
export const wedgeImport: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };

const a = [0, 0, 0];
const b = [20, 0, 0];
const c = [0, 10, 0];
const aTop = [0, 0, 10];
const bTop = [20, 0, 10];
const cTop = [0, 10, 10];

/** A closed wedge (a right triangle of 20 × 10 mm raised 10 mm), every face wound outward. */
export const wedgeTriangles: Triangle[] = [
  [a, c, b],
  [aTop, bTop, cTop],
  [a, b, bTop],
  [a, bTop, aTop],
  [b, c, cTop],
  [b, cTop, bTop],
  [c, a, aTop],
  [c, aTop, cTop],
] as Triangle[];

/** The wedge as a worn file may hold it: its top missing (a planar hole 22.4 mm across) and one side face reversed. */
export const brokenWedgeTriangles: Triangle[] = wedgeTriangles
  .filter((_, t) => t !== 1)
  .map((triangle, t) => (t === 2 ? [triangle[0], triangle[2], triangle[1]] : triangle));

export interface OutputModelAssets {
  /** The asset of the wedge, imported with `wedgeImport`. */
  wedge: string;
  /** A textured imported mesh, for the formats that carry textures. */
  panel?: string;
}

/** The model, in metres, with the given imported assets. */
export function outputModel(assets: OutputModelAssets): SceneDocument {
  return sceneOf(
    [
      {
        id: 'body',
        type: 'group',
        name: 'Body',
        children: [
          { id: 'base', type: 'box', name: 'Base', params: { width: 0.04, height: 0.01, depth: 0.03 }, material: { color: '#c8553d' } },
          {
            id: 'post',
            type: 'capsule',
            name: 'Post',
            params: { radius: 0.005, length: 0.02 },
            position: [0.01, 0.02, 0],
            material: { color: '#2d7dd2', opacity: 0.6 },
          },
        ],
      },
      {
        id: 'fin',
        type: 'cone',
        name: 'Fin',
        params: { radius: 0.008, height: 0.02 },
        position: [-0.03, 0.01, 0],
        rotation: [0, 0, 30],
        scale: [-1, 1, 1],
      },
      {
        id: 'mirror',
        type: 'group',
        name: 'Mirror',
        position: [0, 0, 0.03],
        scale: [1, 1, -1],
        children: [{ id: 'ring', type: 'torus', name: 'Ring', params: { radius: 0.01, tube: 0.003 }, rotation: [90, 0, 0] }],
      },
      { id: 'wedge', type: 'mesh', name: 'Wedge', assetId: assets.wedge, position: [0.03, 0, 0], rotation: [0, 45, 0], scale: [-1, 1, 1] },
      { id: 'spare', type: 'sphere', name: 'Spare', hidden: true, params: { radius: 0.01 }, position: [0, 0.05, 0] },
      ...(assets.panel ? [{ id: 'panel', type: 'mesh', name: 'Panel', assetId: assets.panel, position: [0, 0.03, -0.02] }] : []),
    ],
    'Output check',
  );
}

/**
 * The model as the build worker builds it, its wedge read from an STL of `wedge` by the studio's
 * own import. The caller frees `model` with `disposeTree`.
 */
export async function buildOutputModel(wedge: readonly Triangle[] = wedgeTriangles): Promise<{ doc: SceneDocument; model: BuiltModel }> {
  const id = assetIdOf('e');
  const doc = outputModel({ wedge: id });
  const mesh = await importFile(binaryStl(wedge).buffer, wedgeImport);
  return { doc, model: buildScene(doc, new Map([[id, mesh]])) };
}
