import { Matrix4 } from 'three';
import { describe, expect, it, vi } from 'vitest';
import type { ProjectHistory, Revision } from '../history/history';
import { disposeTree } from '../geometry/disposeTree';
import type { AssetRecord, ImportSettings } from '../geometry/importedMesh';
import { importFile } from '../geometry/importFile';
import { brokenWedgeTriangles, buildOutputModel } from '../geometry/testOutputModel';
import { admesh, admeshFoundSound, readerTimeoutMs } from '../geometry/testReaders';
import { sceneOf } from '../geometry/testScenes';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings, defaultRepairOptions } from './printInput';
import { repairPrint } from './repairPrint';
import { buildRepairedCopy, repairedHistory, writeBinaryStl } from './repairedCopy';

/** Files handed to the import, which runs here in the test's own thread (Node has no workers). */
const imported: Blob[] = [];
vi.mock('../geometry/importModel', () => ({
  importModel: async (file: Blob, name: string, settings: ImportSettings): Promise<AssetRecord> => {
    imported.push(file);
    const mesh = await importFile(await file.arrayBuffer(), settings);
    return { ...mesh, materialVersion: 1, id: String(imported.length).repeat(64), name, settings, source: file, bytes: file.size, createdAt: 0 };
  },
}));

const triangle = new Float64Array([0, 0, 0, 1000, 0, 0, 0, 1000, 0]);

async function stlCorners(blob: Blob): Promise<{ count: number; normal: number[]; corners: number[] }> {
  const view = new DataView(await blob.arrayBuffer());
  const floats = (from: number, count: number) => Array.from({ length: count }, (_, i) => view.getFloat32(from + 4 * i, true));
  return { count: view.getUint32(80, true), normal: floats(84, 3), corners: floats(96, 9) };
}

describe('writeBinaryStl', () => {
  it('writes corners in the node frame with the normal of the stored corners', async () => {
    const blob = writeBinaryStl(triangle, new Matrix4().makeTranslation(-1, 0, 0));
    expect(blob.type).toBe('model/stl');
    expect(blob.size).toBe(84 + 50);
    expect(await stlCorners(blob)).toEqual({ count: 1, normal: [0, 0, 1], corners: [-1000, 0, 0, 0, 0, 0, -1000, 1000, 0] });
  });

  it('swaps the last two corners in a mirroring frame, so the face keeps its side', async () => {
    const { normal, corners } = await stlCorners(writeBinaryStl(triangle, new Matrix4().makeScale(-1, 1, 1)));
    expect(corners).toEqual([0, 0, 0, 0, 1000, 0, -1000, 0, 0]);
    expect(normal.map((value) => value + 0)).toEqual([0, 0, 1]);
  });

  it('leaves the normal of a zero-area triangle at zero', async () => {
    const { normal } = await stlCorners(writeBinaryStl(new Float64Array(9), new Matrix4()));
    expect(normal).toEqual([0, 0, 0]);
  });
});

describe('repairedHistory', () => {
  const revisions = (count: number): Revision[] =>
    Array.from({ length: count }, (_, i) => ({ prompt: `step ${i + 1}`, provider: 'You', ms: 0, doc: sceneOf([]) }));
  const repaired = sceneOf([{ type: 'box' }]);

  it.each([
    [8, 5, 7, 'step 1'],
    [30, 29, 30, 'step 2'],
  ])('with %i revisions at index %i keeps %i, starting at %s, with the repair current', (count, index, length, first) => {
    const project: ProjectHistory = { index, history: revisions(count) };
    const copy = repairedHistory(project, repaired);
    expect(copy.history).toHaveLength(length);
    expect(copy.index).toBe(length - 1);
    expect(copy.history[0]?.prompt).toBe(first);
    expect(copy.history.at(-1)).toEqual({ prompt: 'Print repair', provider: 'manual', ms: 0, doc: repaired });
    expect(project.history).toHaveLength(count);
  });
});

describe('the repaired copy, read by admesh', () => {
  it("writes a repaired mirrored part closed and wound outward in the node's own frame", async () => {
    const { doc, model } = await buildOutputModel(brokenWedgeTriangles);
    try {
      const parts = collectPrintParts(model, doc);
      const repair = repairPrint(parts, defaultPrintSettings, { ...defaultRepairOptions, cap: true, holeSize: 25 }, () => undefined);
      expect(repair.changed).toEqual(['wedge']);
      imported.length = 0;
      await buildRepairedCopy(doc, model, repair, new AbortController().signal);
      expect(imported).toHaveLength(1);
      const report = await admesh(new Uint8Array(await imported[0]!.arrayBuffer()));
      expect(report).toMatchObject({
        facets: 8,
        ...admeshFoundSound,
        parts: 1,
        normalsFixed: 0,
      });
      expect(report.volume).toBeCloseTo(1000, 2);
      // The wedge's own frame: the imported asset's metres and +Y up, in millimetres.
      expect([...report.min, ...report.max]).toEqual([0, 0, -10, 20, 10, 0].map((value) => expect.closeTo(value, 3)));
    } finally {
      disposeTree(model);
    }
  }, readerTimeoutMs);
});
