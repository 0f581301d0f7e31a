import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it, vi } from 'vitest';
import { disposeTree } from '../geometry/disposeTree';
import { buildOutputModel } from '../geometry/testOutputModel';
import { read3mf, readerTimeoutMs } from '../geometry/testReaders';
import { collectPrintParts } from './collectPrintParts';
import { defaultPrintSettings, type PrintSettings } from './printInput';
import { cubeTriangles, printPart } from './testMeshes';
import { escapeXml, formatNumber, notExportableMessage, printFileName, write3mf } from './write3mf';

const settings: PrintSettings = { ...defaultPrintSettings };
const quiet = () => undefined;

function readModel(bytes: Uint8Array): { names: string[]; model: string } {
  const files = unzipSync(bytes);
  return { names: Object.keys(files), model: strFromU8(files['3D/3dmodel.model']!) };
}

function vertexSpan(model: string): { min: number[]; max: number[] } {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const match of model.matchAll(/<vertex x="([^"]+)" y="([^"]+)" z="([^"]+)"\/>/g)) {
    [1, 2, 3].forEach((group, axis) => {
      const value = Number(match[group]);
      min[axis] = Math.min(min[axis]!, value);
      max[axis] = Math.max(max[axis]!, value);
    });
  }
  return { min, max };
}

describe('write3mf', () => {
  const cube = cubeTriangles(10, [0, 5, 0]);

  it('writes the three package entries in order, deflated, with the model document', () => {
    const bytes = write3mf([printPart(cube, 'id-1', 'Cube')], settings, 'Desk & lamp', quiet);
    const { names, model } = readModel(bytes);
    expect(names).toEqual(['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model']);
    // Local header compression method 8 (DEFLATE) for every entry.
    expect(new DataView(bytes.buffer, bytes.byteOffset).getUint16(8, true)).toBe(8);
    expect(model.startsWith('<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><metadata name="Title">Desk &amp; lamp</metadata><metadata name="Application">Pelmox</metadata>')).toBe(true);
    expect(model).toContain('<object id="1" type="model" name="Cube" partnumber="id-1"><mesh><vertices><vertex ');
    expect(model.match(/<vertex /g)).toHaveLength(8);
    expect(model.match(/<triangle /g)).toHaveLength(12);
    expect(model.endsWith('<build><item objectid="1"/></build></model>')).toBe(true);
    const rels = strFromU8(unzipSync(bytes)['_rels/.rels']!);
    expect(rels).toContain('<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>');
  });

  it('stamps each entry with one time in its local header and in the central directory, however long the write takes', () => {
    let clock = Date.UTC(2026, 5, 1, 12, 0, 0);
    const now = vi.spyOn(Date, 'now').mockImplementation(() => (clock += 2000));
    try {
      const bytes = write3mf([printPart(cube)], settings, 'Model', quiet);
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const stamps: Array<[central: number, local: number]> = [];
      for (let at = 0; at + 46 <= bytes.length; at += 1) {
        if (view.getUint32(at, true) !== 0x02014b50) continue;
        const local = view.getUint32(at + 42, true);
        stamps.push([view.getUint32(at + 12, true), view.getUint32(local + 10, true)]);
      }
      expect(stamps).toHaveLength(3);
      for (const [central, local] of stamps) expect(local).toBe(central);
    } finally {
      now.mockRestore();
    }
  });

  it.each([
    [true, [105, 105, 0], [115, 115, 10]],
    [false, [-5, -5, 0], [5, 5, 10]],
  ])('with center=%s places the cube from %j to %j, +Z up', (center, min, max) => {
    const span = vertexSpan(readModel(write3mf([printPart(cube)], { ...settings, center }, 'Model', quiet)).model);
    expect(span).toEqual({ min, max });
  });

  it('numbers objects and items per part, each with its own vertex list', () => {
    const parts = [printPart(cube, 'a'), printPart(cubeTriangles(4, [20, 2, 0]), 'b')];
    const { model } = readModel(write3mf(parts, settings, 'Model', quiet));
    expect(model).toContain('<object id="2" type="model" name="Part" partnumber="b"><mesh><vertices>');
    expect(model).toContain('<item objectid="1"/><item objectid="2"/>');
    expect(model.match(/<triangle v1="0"/g)?.length).toBeGreaterThanOrEqual(2);
  });

  it('refuses parts with topology issues, but exports a model larger than the bed', () => {
    expect(() => write3mf([printPart(cube.slice(1))], settings, 'Model', quiet)).toThrow(notExportableMessage);
    expect(() => write3mf([printPart(cubeTriangles(300))], settings, 'Model', quiet)).not.toThrow();
  });
});

describe('3MF text', () => {
  it('escapes markup and drops characters XML cannot hold', () => {
    expect(escapeXml('a<b & "c" \'d\'\u0001\t\n\r\uFFFE>')).toBe('a&lt;b &amp; &quot;c&quot; &apos;d&apos;\t\n\r&gt;');
  });

  it.each([
    [0.1 + 0.2, '0.30000000000000004'],
    [12, '12'],
    [-0, '0'],
    [1e-7, '1e-7'],
    [0.000001, '0.000001'],
  ])('writes %s as %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });

  it.each([
    ['Desk lamp v2!', false, 'Desk-lamp-v2-.3mf'],
    ['', false, 'model.3mf'],
    ['Robot', true, 'Robot-repair-preview.3mf'],
    ['Ünïcode__x', false, '-n-code__x.3mf'],
  ])('names %j (repair preview %s) %s', (name, preview, file) => {
    expect(printFileName(name, preview)).toBe(file);
  });
});

describe('the 3MF, read by lib3mf', () => {
  it('holds one object and build item per part with its triangles, in millimetres on the bed', async () => {
    const { doc, model } = await buildOutputModel();
    try {
      const parts = collectPrintParts(model, doc);
      const contents = await read3mf(write3mf(parts, settings, 'Output check', quiet));
      expect(contents.unit).toBe('millimeter');
      expect(contents.warnings).toEqual([]);
      expect(contents.objects.map(({ name, partNumber, triangles }) => [name, partNumber, triangles])).toEqual(
        parts.map((part) => [part.name, part.id, part.positions.length / 9]),
      );
      expect(contents.objects).toHaveLength(5);
      expect(contents.build).toEqual(contents.objects.map((object) => object.id));
      // Centred on the 220 × 220 mm bed and standing on it, +Z up.
      const low = [0, 1, 2].map((axis) => Math.min(...contents.objects.map((object) => object.min![axis]!)));
      const high = [0, 1, 2].map((axis) => Math.max(...contents.objects.map((object) => object.max![axis]!)));
      expect([(low[0]! + high[0]!) / 2, (low[1]! + high[1]!) / 2, low[2]]).toEqual([110, 110, 0].map((value) => expect.closeTo(value, 3)));
    } finally {
      disposeTree(model);
    }
  }, readerTimeoutMs);
});
