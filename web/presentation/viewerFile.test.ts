import { describe, expect, it } from 'vitest';
import { zeroBlob } from '../platform/testing/zeroBlob';
import { defaultPresentationSettings } from './settings';
import { cubeGlb, rawViewerFile } from './testSnapshots';
import { maxViewerFileBytes, readViewerFile, viewerFileMessages, writeViewerFile, type ViewerSnapshot } from './viewerFile';

const glb = cubeGlb();
const model = new Blob([glb], { type: 'model/gltf-binary' });
const meta = (fields: Record<string, unknown>) => JSON.stringify({ version: 1, title: 'Robot', settings: {}, ...fields });
const readRaw = (...args: Parameters<typeof rawViewerFile>) => readViewerFile(new Blob([rawViewerFile(...args)]));

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

describe('writeViewerFile', () => {
  it('writes magic, length, compact metadata in key order and the model', async () => {
    const file = await writeViewerFile({
      title: '  Rocket  ',
      settings: { ...defaultPresentationSettings, preset: 'sunset' },
      camera: { eye: [1, 2, 3] },
      model,
    });
    expect(file.type).toBe('application/octet-stream');
    const bytes = await bytesOf(file);
    expect(new TextDecoder().decode(bytes.subarray(0, 8))).toBe('PXVIEW1\n');
    const metaLength = new DataView(bytes.buffer).getUint32(8, true);
    expect(new TextDecoder().decode(bytes.subarray(12, 12 + metaLength))).toBe(
      '{"version":1,"title":"Rocket","settings":{"preset":"sunset","background":"#18232f","transparent":false,' +
        '"shadow":true,"exposure":1,"aspect":"square","pixels":1024},"camera":{"eye":[1,2,3]}}',
    );
    expect(bytes.subarray(12 + metaLength)).toEqual(glb);
  });

  it.each([
    ['   ', 'Shared model'],
    ['x'.repeat(101), 'x'.repeat(100)],
  ])('writes the title %j as %j and leaves out an invalid camera', async (title, written) => {
    const read = await readViewerFile(await writeViewerFile({ title, settings: defaultPresentationSettings, camera: { eye: [0, 0, 0] }, model }));
    expect(read.title).toBe(written);
    expect(read).not.toHaveProperty('camera');
  });

  it('refuses an empty model', async () => {
    await expect(writeViewerFile({ title: 'a', settings: defaultPresentationSettings, model: new Blob([]) })).rejects.toThrow(
      viewerFileMessages.writeLimit,
    );
  });
});

describe('readViewerFile', () => {
  it('reads back what was written, model byte for byte', async () => {
    const snapshot: ViewerSnapshot = { title: 'Lamp', settings: { ...defaultPresentationSettings, pixels: 2048 }, camera: { eye: [0, 1, 2] }, model };
    const read = await readViewerFile(await writeViewerFile(snapshot));
    expect({ ...read, model: undefined }).toEqual({ ...snapshot, model: undefined });
    expect(await bytesOf(read.model)).toEqual(glb);
  });

  // Only files too short for any header, or over the limit, get the size sentence; from 24 bytes
  // on a file is told what is wrong with it.
  const text = (size: number) => new Blob(['n'.repeat(size)], { type: 'text/plain' });
  const magicWithMeta2 = (modelBytes: number) => new Blob([rawViewerFile('{}', new Uint8Array(modelBytes))]);
  it.each([
    ['23 bytes of text', viewerFileMessages.size, text(23)],
    ['23 bytes with the magic', viewerFileMessages.size, new Blob([rawViewerFile('{}', new Uint8Array(9))])],
    ['24 bytes of text', viewerFileMessages.magic, text(24)],
    ['25 bytes of text', viewerFileMessages.magic, text(25)],
    ['26 bytes of text', viewerFileMessages.magic, text(26)],
    ['24 bytes: magic, 2 bytes of metadata, 10 of model', viewerFileMessages.metadata, magicWithMeta2(10)],
    ['25 bytes: magic, 2 bytes of metadata, 11 of model', viewerFileMessages.metadata, magicWithMeta2(11)],
    ['26 bytes: magic, 2 bytes of metadata, 12 of model', viewerFileMessages.unsupported, magicWithMeta2(12)],
    ['the largest size, zeros', viewerFileMessages.magic, zeroBlob(maxViewerFileBytes)],
    ['one byte over the limit', viewerFileMessages.size, zeroBlob(maxViewerFileBytes + 1)],
    ['one byte over the limit, with the magic', viewerFileMessages.size, new Blob([rawViewerFile('{}', new Uint8Array(0)), zeroBlob(maxViewerFileBytes - 13)])],
  ])('a file of %s: %s', async (_, message, file) => {
    await expect(readViewerFile(file)).rejects.toThrow(message);
  });

  it('refuses a file with another magic', async () => {
    const bytes = rawViewerFile(meta({}), glb);
    bytes[6] = 0x32;
    await expect(readViewerFile(new Blob([bytes]))).rejects.toThrow(viewerFileMessages.magic);
  });

  it.each([
    ['1', 1],
    ['4097', 4097],
    ['reaching into the last 12 bytes', meta({}).length + glb.length - 11],
  ])('refuses a metadata length of %s', async (_, metaLength) => {
    await expect(readRaw(meta({}), glb, metaLength)).rejects.toThrow(viewerFileMessages.metadata);
  });

  it('accepts 4096 bytes of metadata followed by 12 bytes', async () => {
    const text = meta({ title: 'T', pad: 'p'.repeat(4000) });
    const padded = text.slice(0, -1) + ' '.repeat(4096 - text.length) + '}';
    const read = await readRaw(padded, new Uint8Array(12));
    expect(read.title).toBe('T');
    expect(read.model.size).toBe(12);
  });

  it("refuses metadata that is no JSON with its own sentence, not the parser's", async () => {
    await expect(readRaw('{"version":1,', glb)).rejects.toThrow(viewerFileMessages.metadata);
  });

  it.each([
    ['version 2', { version: 2 }],
    ['version "1"', { version: '1' }],
    ['a title of 101 characters', { title: 'x'.repeat(101) }],
    ['no title', { title: undefined }],
  ])('refuses metadata with %s', async (_, fields) => {
    await expect(readRaw(meta(fields), glb)).rejects.toThrow(viewerFileMessages.unsupported);
  });

  it('keeps the stored title untrimmed, replaces bad settings field by field and drops a bad camera', async () => {
    const read = await readRaw(meta({ title: ' Spaced ', settings: { preset: 'daylight', exposure: 9, aspect: 'round' }, camera: { eye: [0, 0, 0.1] } }), glb);
    expect(read.title).toBe(' Spaced ');
    expect(read.settings).toEqual({ ...defaultPresentationSettings, preset: 'daylight', exposure: 2 });
    expect(read).not.toHaveProperty('camera');
  });

  it('refuses a model over 25 MB that fits the file limit', async () => {
    const text = meta({});
    const file = new Blob([rawViewerFile(text, new Uint8Array(0)), zeroBlob(maxViewerFileBytes - 12 - text.length)]);
    await expect(readViewerFile(file)).rejects.toThrow(viewerFileMessages.model);
  });
});
