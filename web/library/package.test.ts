import { describe, expect, it } from 'vitest';
import { assetId, effectiveSettings } from '../geometry/assetId';
import { importFile } from '../geometry/importFile';
import type { AssetRecord, ImportSettings } from '../geometry/importedMesh';
import { binaryStl, gridTriangles, objText } from '../geometry/testModels';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';
import { zeroBlob } from '../platform/testing/zeroBlob';
import { missingAssetMessage } from '../store/messages';
import { packageMessages, projectPackage, readPackage, type AssetImporter, type PackagedAsset } from './package';

const stlSettings: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };
const objSettings: ImportSettings = { format: 'obj', unit: 'm', up: 'y' };
const stlBytes = binaryStl(gridTriangles(2));
const objBytes = new TextEncoder().encode(objText(gridTriangles(4)));
const glbRefusal = 'GLB import is not available in this version yet. Export the model as STL or OBJ.';

/** `importModel` without its worker: the import worker's own reading, run in Node. */
const nodeImport: AssetImporter = async (file, name, settings, signal) => {
  if (signal?.aborted) throw new DOMException('Import canceled', 'AbortError');
  const used = effectiveSettings(settings);
  const bytes = await file.arrayBuffer();
  const id = await assetId(used, new Uint8Array(bytes));
  const mesh = await importFile(bytes, used);
  return { ...mesh, materialVersion: 1, id, name, settings: used, source: file, bytes: file.size, createdAt: 0 };
};

async function stored(bytes: Uint8Array<ArrayBuffer>, settings: ImportSettings, name: string): Promise<PackagedAsset> {
  return { id: await assetId(settings, bytes), name, settings, source: new Blob([bytes]) };
}

const [stl, obj] = await Promise.all([stored(stlBytes, stlSettings, 'bracket.stl'), stored(objBytes, objSettings, 'panel.obj')]);
const library = new Map([stl, obj].map((record) => [record.id, record]));
const readStored = async (ids: readonly string[]) =>
  ids.map((id) => {
    const record = library.get(id);
    if (!record) throw new Error(missingAssetMessage);
    return record;
  });

const meshNode = (id: string, asset: string) => ({ id, type: 'mesh', assetId: asset });
const docOf = (name: string | undefined, ...nodes: object[]): SceneDocument => normalizeScene({ version: 3, name, nodes });
const twoAssetDoc = docOf('Desk', meshNode('a', stl.id), meshNode('b', obj.id), meshNode('c', stl.id));

/** A package frame with any manifest text and length field, for the reader's checks. */
function frame(manifest: string | object, sources: Uint8Array<ArrayBuffer>[] = [], length?: number, magic = 'PELMOX3\n'): Blob {
  const text = new TextEncoder().encode(typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
  const header = new Uint8Array(12);
  header.set(new TextEncoder().encode(magic).subarray(0, 8));
  new DataView(header.buffer).setUint32(8, length ?? text.length, true);
  return new Blob([header, text, ...sources]);
}

const manifestOf = (doc: unknown, assets: object[], name?: string) => ({ format: 'pelmox-project', version: 1, name, doc, assets });
const entry = (record: PackagedAsset, size = record.source.size) => ({ id: record.id, name: record.name, settings: record.settings, size });
const oneStlDoc = docOf(undefined, meshNode('m', stl.id));

async function failure(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'no failure',
    (error: Error) => error.message,
  );
}

describe('projectPackage', () => {
  it('writes the magic, the manifest length, a compact manifest and each distinct source once, in asset order', async () => {
    const blob = await projectPackage(twoAssetDoc, 'Desk', readStored);
    expect(blob.type).toBe('application/octet-stream');
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect(new TextDecoder().decode(bytes.subarray(0, 8))).toBe('PELMOX3\n');
    const length = new DataView(bytes.buffer).getUint32(8, true);
    const text = new TextDecoder().decode(bytes.subarray(12, 12 + length));
    expect(text).toBe(
      JSON.stringify({ format: 'pelmox-project', version: 1, name: 'Desk', doc: twoAssetDoc, assets: [entry(stl), entry(obj)] }),
    );
    expect(Object.keys(JSON.parse(text).assets[0])).toEqual(['id', 'name', 'settings', 'size']);
    expect(bytes.subarray(12 + length)).toEqual(new Uint8Array([...stlBytes, ...objBytes]));
  });

  it('cuts the name to 100 characters and writes a header-and-manifest package for a document without meshes', async () => {
    const blob = await projectPackage(docOf('Box', { type: 'box' }), 'n'.repeat(150), readStored);
    const text = new TextDecoder().decode(new Uint8Array(await blob.arrayBuffer()).subarray(12));
    expect(JSON.parse(text)).toMatchObject({ name: 'n'.repeat(100), assets: [] });
  });

  it('fails for an asset missing from the library', async () => {
    const doc = docOf('X', meshNode('m', 'f'.repeat(64)));
    expect(await failure(projectPackage(doc, 'X', readStored))).toBe(missingAssetMessage);
  });

  it('refuses a manifest over 1 MB', async () => {
    const huge = { ...stl, name: 'n'.repeat(1_000_000) };
    expect(await failure(projectPackage(oneStlDoc, 'X', async () => [huge]))).toBe(packageMessages.manifestTooLarge);
  });

  it('refuses a package over 210 MB', async () => {
    const big = { ...stl, source: zeroBlob(220_200_960) };
    expect(await failure(projectPackage(oneStlDoc, 'X', async () => [big]))).toBe(packageMessages.packageTooLarge);
  });
});

describe('readPackage', () => {
  it('round-trips a written package, re-importing each source with its settings', async () => {
    const opened = await readPackage(await projectPackage(twoAssetDoc, 'Desk', readStored), undefined, nodeImport);
    expect(opened.name).toBe('Desk');
    expect(opened.doc).toEqual(twoAssetDoc);
    expect(opened.assets.map((record: AssetRecord) => [record.id, record.name, record.settings, record.triangles])).toEqual([
      [stl.id, 'bracket.stl', stlSettings, 2],
      [obj.id, 'panel.obj', objSettings, 4],
    ]);
  });

  it('accepts entries in another order than the document and reads the sources in manifest order', async () => {
    const doc = docOf('Desk', meshNode('a', stl.id), meshNode('b', obj.id));
    const opened = await readPackage(frame(manifestOf(doc, [entry(obj), entry(stl)]), [objBytes, stlBytes]), undefined, nodeImport);
    expect(opened.assets.map((record) => record.id)).toEqual([obj.id, stl.id]);
  });

  it('accepts a package without assets that ends with its manifest', async () => {
    const doc = docOf('Box', { type: 'box' });
    expect((await readPackage(frame(manifestOf(doc, [])), undefined, nodeImport)).doc).toEqual(doc);
  });

  it.each([
    ['the manifest name cut to 100', 'm'.repeat(120), 'Doc', 'm'.repeat(100)],
    ["the document's name without a manifest name", undefined, 'Doc', 'Doc'],
    ['"Imported project" without either', undefined, undefined, 'Imported project'],
  ])('names the project with %s', async (_, manifestName, docName, expected) => {
    const blob = frame(manifestOf(docOf(docName, { type: 'box' }), [], manifestName));
    expect((await readPackage(blob, undefined, nodeImport)).name).toBe(expected);
  });

  const sceneRefusal = (() => {
    try {
      normalizeScene({ version: 3, nodes: 'none' });
      return 'accepted';
    } catch (error) {
      return (error as Error).message;
    }
  })();
  const oneStl = (assets: object[] = [entry(stl)]) => manifestOf(oneStlDoc, assets);
  const flipped = Uint8Array.from(stlBytes);
  flipped[84 + 12] = 0x3f; // the first vertex moves; the file still imports

  it.each<[string, Blob, string]>([
    ['an 11-byte file', new Blob([new Uint8Array(11)]), packageMessages.fileSize],
    ['a wrong magic', frame(oneStl(), [stlBytes], undefined, 'PELMOX2\n'), packageMessages.magic],
    ['a manifest length over 1,000,000', frame(oneStl(), [new Uint8Array(1_000_001)], 1_000_001), packageMessages.manifest],
    ['a manifest length past the end', frame('{}', [], 3), packageMessages.manifest],
    ['an empty manifest (12 bytes in all)', frame(''), 'Unexpected end of JSON input'],
    ['a manifest that is a list', frame('[]'), packageMessages.unsupported],
    ['another format', frame({ ...oneStl(), format: 'other' }), packageMessages.unsupported],
    ['version "1"', frame({ ...oneStl(), version: '1' }), packageMessages.unsupported],
    ['301 assets', frame({ ...oneStl(), assets: Array.from({ length: 301 }, () => entry(stl)) }), packageMessages.unsupported],
    ['a scene the normaliser refuses', frame(manifestOf({ version: 3, nodes: 'none' }, [])), sceneRefusal],
    ['a missing entry', frame(oneStl([])), packageMessages.assetsMismatch],
    ['a repeated entry', frame(manifestOf(docOf('D', meshNode('a', stl.id), meshNode('b', obj.id)), [entry(stl), entry(stl)])), packageMessages.assetsMismatch],
    ['an entry that is not an object', frame(oneStl([stl.id as unknown as object])), packageMessages.assetsMismatch],
    ['a zero size', frame(oneStl([entry(stl, 0)]), [stlBytes]), packageMessages.asset],
    ['a fractional size', frame(oneStl([entry(stl, 1.5)]), [stlBytes]), packageMessages.asset],
    ['one byte missing from the source', frame(oneStl(), [stlBytes.subarray(1)]), packageMessages.asset],
    ['no settings', frame(oneStl([{ ...entry(stl), settings: undefined }]), [stlBytes]), packageMessages.asset],
    ['settings that are text', frame(oneStl([{ ...entry(stl), settings: 'stl' }]), [stlBytes]), packageMessages.asset],
    ['a name that is no text', frame(oneStl([{ ...entry(stl), name: 7 }]), [stlBytes]), packageMessages.asset],
    ['settings the import refuses', frame(oneStl([{ ...entry(stl), settings: { format: 'stl', unit: 'km', up: 'z' } }]), [stlBytes]), 'Invalid import settings.'],
    ['an altered source', frame(oneStl(), [flipped]), packageMessages.checksum],
    ['one byte after the last source', frame(oneStl(), [stlBytes, new Uint8Array(1)]), packageMessages.trailing],
  ])('refuses %s', async (_, blob, message) => {
    expect(await failure(readPackage(blob, undefined, nodeImport))).toBe(message);
  });

  it('accepts a manifest of exactly 1,000,000 bytes', async () => {
    const base = JSON.stringify(manifestOf(docOf('Box', { type: 'box' }), []));
    const padded = base.slice(0, -1) + ',"pad":"' + 'p'.repeat(1_000_000 - base.length - 9) + '"}';
    expect(new TextEncoder().encode(padded).length).toBe(1_000_000);
    expect((await readPackage(frame(padded), undefined, nodeImport)).name).toBe('Box');
  });

  it("fails with the import's own sentence and imports nothing after it", async () => {
    const doc = docOf('Desk', meshNode('a', stl.id), meshNode('b', obj.id));
    const names: string[] = [];
    const refusing: AssetImporter = async (_file, name) => {
      names.push(name);
      throw new Error(glbRefusal);
    };
    const blob = frame(manifestOf(doc, [entry(stl), entry(obj)]), [stlBytes, objBytes]);
    expect(await failure(readPackage(blob, undefined, refusing))).toBe(glbRefusal);
    expect(names).toEqual(['bracket.stl']);
  });

  it('hands the abort signal to the import and fails with its abort error', async () => {
    const controller = new AbortController();
    controller.abort();
    const read = readPackage(frame(oneStl(), [stlBytes]), controller.signal, nodeImport);
    await expect(read).rejects.toMatchObject({ name: 'AbortError', message: 'Import canceled' });
  });
});
