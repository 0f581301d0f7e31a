import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import type { ImportedMesh, ImportSettings } from '../geometry/importedMesh';
import { importFile } from '../geometry/importFile';
import { assetIdOf, sceneOf } from '../geometry/testScenes';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings, defaultRepairOptions, type PrintPart } from './printInput';
import { repairPrint } from './repairPrint';
import { reportCounts } from './testMeshes';

/** Models of Debian's assimp-testmodels package, read where it installs them. */
const assimpModel = (path: string) => readFileSync(`/usr/share/assimp/models/${path}`);
const quiet = () => undefined;

/** The import panel's settings for GLB and STL files. */
const panelSettings: Record<string, ImportSettings> = {
  glb: { format: 'glb', unit: 'm', up: 'y' },
  stl: { format: 'stl', unit: 'mm', up: 'z' },
};

/** The files imported as the import panel does, one mesh part each, as the print workspace collects them. */
async function importedParts(paths: string[]): Promise<PrintPart[]> {
  const assets = new Map<string, ImportedMesh>();
  const nodes = await Promise.all(
    paths.map(async (path, i) => {
      const bytes = assimpModel(path);
      const name = path.slice(path.lastIndexOf('/') + 1);
      const id = assetIdOf('abcdef'[i] as string);
      const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) as ArrayBuffer;
      assets.set(id, await importFile(buffer, panelSettings[name.slice(-3).toLowerCase()] as ImportSettings));
      return { id: `part${i}`, type: 'mesh', name, assetId: id };
    }),
  );
  const doc = sceneOf(nodes);
  const model = buildScene(doc, assets);
  try {
    return collectPrintParts(model, doc);
  } finally {
    disposeTree(model);
  }
}

describe('capping the holes of imported models', () => {
  it('raises no count on an engine, an animal and a lone triangle, and still caps what closes cleanly', async () => {
    const parts = await importedParts(['glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb', 'STL/Wuson.stl', 'STL/triangle.stl']);
    const options = { ...defaultRepairOptions, cap: true, holeSize: 5 };
    const uncapped = repairPrint(parts, defaultPrintSettings, { ...options, cap: false }, quiet);
    const capped = repairPrint(parts, defaultPrintSettings, options, quiet);
    const [before, after] = [reportCounts(uncapped.report), reportCounts(capped.report)];
    for (const [kind, count] of Object.entries(after)) expect(count, kind).toBeLessThanOrEqual(before[kind] as number);
    // Two twelve-corner holes in the animal are closed; the triangle's cap (itself reversed) and
    // six caps of the animal whose diagonals lie on edges it already has are among the skipped walks.
    expect(capped.capped).toBe(2);
    expect(after.open).toBe((before.open as number) - 24);
  }, 60_000);
});
