import { Group } from 'three';
import { describe, expect, it, vi } from 'vitest';
import type { Revision } from '../history/history';
import type { SceneDocument } from '../scene/types';
import { gridMesh, assetIdOf, sceneOf } from '../geometry/testScenes';
import type { AssetRecord, ImportSettings } from '../geometry/importedMesh';
import { importBudgetMessage, importCanceledNotice, importedNotice, insertImportedModel, type ImportHost } from './insertImportedModel';

const stl: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };

function assetOf(bytes = 1000): AssetRecord {
  const mesh = gridMesh(2);
  return { ...mesh, materialVersion: 1, id: assetIdOf('a'), name: 'x', settings: stl, source: new Blob(['x']), bytes, createdAt: 0 };
}

/** A studio with one document, recording what the import does to it. */
function studio(options: { doc?: SceneDocument | null; asset?: AssetRecord; historySizes?: number[]; blocked?: boolean } = {}) {
  const state = { busy: false, importing: [] as boolean[], error: '', notice: '', revisions: [] as Revision[], stored: 0 };
  const doc = options.doc === undefined ? null : options.doc;
  const host: ImportHost = {
    blocked: () => options.blocked ?? false,
    abortRef: { current: null },
    setBusy: (busy) => void (state.busy = busy),
    setImporting: (importing) => void state.importing.push(importing),
    setError: (text) => void (state.error = text),
    setNotice: (text) => void (state.notice = text),
    friendlyError: (error) => (error instanceof Error ? error.message : String(error)),
    currentDoc: () => doc,
    historyDocs: () => (doc ? [doc] : []),
    importModel: vi.fn(async (_file, _name, _settings, signal?: AbortSignal) => {
      if (signal?.aborted) throw new DOMException('Import canceled', 'AbortError');
      return options.asset ?? assetOf();
    }),
    build: vi.fn(async () => new Group()),
    readAssetSizes: async (ids) => ids.map((_, i) => options.historySizes?.[i] ?? 0),
    writeAssets: async () => void (state.stored += 1),
    pendingSelection: { current: null },
    commitRevision: (revision) => void state.revisions.push(revision),
    clearCandidates: () => {},
  };
  return { host, state };
}

const fileNamed = (name: string) => new File([new Uint8Array(84)], name);

describe('insertImportedModel', () => {
  it('adds the model to an empty studio as one revision named after the file', async () => {
    const { host, state } = studio();
    expect(await insertImportedModel(host, fileNamed('bracket.final.stl'), stl)).toBe(true);
    const [revision] = state.revisions;
    expect(revision).toMatchObject({ prompt: 'Imported bracket.final.stl', provider: 'You', ms: 0 });
    expect(revision?.doc.name).toBe('bracket.final');
    expect(revision?.doc.nodes).toEqual([expect.objectContaining({ type: 'mesh', name: 'bracket.final', assetId: assetIdOf('a') })]);
    expect(host.pendingSelection.current).toEqual([revision?.doc.nodes[0]?.id]);
    expect(state).toMatchObject({ busy: false, importing: [true, false], notice: importedNotice, stored: 1 });
  });

  it('appends to the current document and keeps its name', async () => {
    const { host, state } = studio({ doc: sceneOf([{ id: 'box-1', type: 'box' }], 'Desk') });
    await insertImportedModel(host, fileNamed('lamp.obj'), stl);
    expect(state.revisions[0]?.doc.name).toBe('Desk');
    expect(state.revisions[0]?.doc.nodes.map((node) => node.type)).toEqual(['box', 'mesh']);
  });

  it('stops on the caller’s signal with the canceled notice and no revision', async () => {
    const { host, state } = studio();
    const caller = new AbortController();
    caller.abort();
    expect(await insertImportedModel(host, fileNamed('a.stl'), stl, caller.signal)).toBe(false);
    expect(state).toMatchObject({ notice: importCanceledNotice, error: '', revisions: [], stored: 0, busy: false });
  });

  it('refuses an asset that takes the history over its budget, storing nothing', async () => {
    const { host, state } = studio({
      doc: sceneOf([{ id: 'm', type: 'mesh', assetId: assetIdOf('b') }]),
      asset: assetOf(9_715_201),
      historySizes: [200 * 1024 * 1024 - 9_715_200],
    });
    expect(await insertImportedModel(host, fileNamed('a.stl'), stl)).toBe(false);
    expect(state).toMatchObject({ error: importBudgetMessage, revisions: [], stored: 0 });
  });

  it('does nothing while the studio is busy', async () => {
    const { host, state } = studio({ blocked: true });
    expect(await insertImportedModel(host, fileNamed('a.stl'), stl)).toBe(false);
    expect(host.importModel).not.toHaveBeenCalled();
    expect(state.importing).toEqual([]);
  });
});
