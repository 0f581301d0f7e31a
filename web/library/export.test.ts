import { BoxGeometry, Group, Mesh, MeshStandardMaterial, type BufferGeometry } from 'three';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { buildScene } from '../geometry/build';
import { disposeTree } from '../geometry/disposeTree';
import { bakeForExport, visibleWorldBox } from '../geometry/exportGeometry';
import { importFile } from '../geometry/importFile';
import { binaryStl, gridTriangles } from '../geometry/testModels';
import { buildOutputModel } from '../geometry/testOutputModel';
import { admesh, admeshFoundSound, readerTimeoutMs, readWithAssimp } from '../geometry/testReaders';
import { assetIdOf, sceneOf } from '../geometry/testScenes';
import { normalizeScene } from '../scene/schema';
import { exportModel, fileStem, notBuiltMessage, type ExportKind } from './export';

vi.mock('../store/store', () => ({
  readAssets: async (ids: readonly string[]) =>
    ids.map((id) => ({ id, name: 'bracket.stl', settings: { format: 'stl', unit: 'mm', up: 'z' }, source: new Blob([binaryStl(gridTriangles(2))]) })),
}));

/** Node has no FileReader; the GLTF exporter's binary output needs the part of it that reads a Blob. */
class BlobReader {
  result: ArrayBuffer | string | null = null;
  onloadend: (() => void) | null = null;
  readAsArrayBuffer(blob: Blob) {
    void blob.arrayBuffer().then((buffer) => {
      this.result = buffer;
      this.onloadend?.();
    });
  }
  readAsDataURL(blob: Blob) {
    void blob.arrayBuffer().then((buffer) => {
      this.result = `data:${blob.type};base64,${Buffer.from(buffer).toString('base64')}`;
      this.onloadend?.();
    });
  }
}

beforeAll(() => {
  vi.stubGlobal('FileReader', BlobReader);
});
afterAll(() => {
  vi.unstubAllGlobals();
});

/** A built model of a 1 m cube at x = 2 and a hidden cube, as the build worker shapes one. */
function cubeModel(): Group {
  const part = (name: string, x: number) => {
    const mesh = new Mesh(new BoxGeometry(1, 1, 1), new MeshStandardMaterial());
    mesh.name = name;
    mesh.position.x = x;
    return mesh;
  };
  const hidden = part('Hidden', -5);
  hidden.visible = false;
  return new Group().add(part('Cube', 2), hidden);
}

const doc = (name?: string, nodes: object[] = [{ id: 'cube', type: 'box' }]) => normalizeScene({ version: 3, name, nodes });

/** Saves into memory; `answer` false stands for a cancelled save dialog. */
function recorder(answer = true) {
  const saved: { blob: Blob; name: string }[] = [];
  return {
    saved,
    save: async (blob: Blob, name: string) => {
      saved.push({ blob, name });
      return answer;
    },
  };
}

async function exported(kind: ExportKind, name = 'Desk lamp') {
  const { saved, save } = recorder();
  expect(await exportModel(cubeModel(), doc(name), kind, save)).toBe(true);
  const [file] = saved;
  return { name: file!.name, type: file!.blob.type, bytes: new Uint8Array(await file!.blob.arrayBuffer()) };
}

describe('fileStem', () => {
  it.each([
    ['Desk lamp', 'desk-lamp'],
    ['  Café №5 -- Deluxe! ', 'caf-5-deluxe'],
    ['?!', 'model'],
    ['', 'model'],
    [undefined, 'model'],
  ])('turns %j into %s', (name, stem) => {
    expect(fileStem(doc(name))).toBe(stem);
  });
});

describe('exportModel', () => {
  it('writes binary STL in millimetres with the visible triangles only', async () => {
    const { name, type, bytes } = await exported('stl');
    expect([name, type]).toEqual(['desk-lamp.stl', 'model/stl']);
    const view = new DataView(bytes.buffer);
    const count = view.getUint32(80, true);
    expect(count).toBe(12);
    expect(bytes.length).toBe(84 + 50 * count);
    const xs: number[] = [];
    for (let t = 0; t < count; t += 1) for (let v = 1; v <= 3; v += 1) xs.push(view.getFloat32(84 + 50 * t + 12 * v, true));
    expect([Math.min(...xs), Math.max(...xs)]).toEqual([1500, 2500]);
  });

  it('writes OBJ text in metres with the visible part only', async () => {
    const { name, type, bytes } = await exported('obj');
    expect([name, type]).toEqual(['desk-lamp.obj', 'text/plain']);
    const text = new TextDecoder().decode(bytes);
    const xs = text.split('\n').filter((line) => line.startsWith('v ')).map((line) => Number(line.split(' ')[1]));
    expect([Math.min(...xs), Math.max(...xs)]).toEqual([1.5, 2.5]);
    expect(text).not.toContain('Hidden');
  });

  it('writes a GLB of the visible part', async () => {
    const { name, type, bytes } = await exported('glb');
    expect([name, type]).toEqual(['desk-lamp.glb', 'model/gltf-binary']);
    const view = new DataView(bytes.buffer);
    expect(new TextDecoder().decode(bytes.subarray(0, 4))).toBe('glTF');
    expect(view.getUint32(8, true)).toBe(bytes.length);
    const manifest = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + view.getUint32(12, true))));
    expect(manifest.nodes.map((node: { name?: string }) => node.name)).toContain('Cube');
    expect(manifest.meshes).toHaveLength(1);
  });

  it('saves a document without imported meshes as pretty JSON, built model or not', async () => {
    const { saved, save } = recorder();
    const plain = doc('Chair');
    expect(await exportModel(null, plain, 'json', save)).toBe(true);
    expect(saved[0]!.name).toBe('chair.pelmox.json');
    expect(saved[0]!.blob.type).toBe('application/json');
    expect(await saved[0]!.blob.text()).toBe(JSON.stringify(plain, null, 2));
  });

  it('saves a document with an imported mesh as a package named after it', async () => {
    const { saved, save } = recorder();
    await exportModel(null, doc(undefined, [{ id: 'm', type: 'mesh', assetId: 'a'.repeat(64) }]), 'json', save);
    expect(saved[0]!.name).toBe('model.pelmox');
    const bytes = new Uint8Array(await saved[0]!.blob.arrayBuffer());
    const manifest = JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + new DataView(bytes.buffer).getUint32(8, true))));
    expect(manifest).toMatchObject({ name: 'Project', assets: [{ id: 'a'.repeat(64), name: 'bracket.stl' }] });
  });

  it.each<ExportKind>(['glb', 'stl', 'obj'])('refuses %s before a model is built, and when every part is hidden', async (kind) => {
    const { save, saved } = recorder();
    await expect(exportModel(null, doc('X'), kind, save)).rejects.toThrow(notBuiltMessage);
    const model = cubeModel();
    model.children.forEach((child) => (child.visible = false));
    await expect(exportModel(model, doc('X'), kind, save)).rejects.toThrow('No visible parts to export. Show a part first.');
    expect(saved).toEqual([]);
  });

  it('answers false when the save dialog is cancelled', async () => {
    const { save } = recorder(false);
    expect(await exportModel(cubeModel(), doc('X'), 'stl', save)).toBe(false);
  });
});

describe('the STL export, read by admesh', () => {
  it('holds every visible facet in millimetres, closed and wound outward, mirrored parts too', async () => {
    const { doc, model } = await buildOutputModel();
    try {
      const { saved, save } = recorder();
      await exportModel(model, doc, 'stl', save);
      const report = await admesh(new Uint8Array(await saved[0]!.blob.arrayBuffer()));
      // Base 12, Post 768, Fin 96, Ring 3,072 and Wedge 8 triangles; the hidden sphere is left out.
      expect(report).toMatchObject({
        facets: 3956,
        ...admeshFoundSound,
        parts: 5,
      });
      // The smooth solids would hold 18,211 mm³ (box 12,000, capsule 2,094, cone 1,340, torus 1,777,
      // wedge 1,000), their facets a little less; a part wound inside out would take twice its own off.
      expect(report.volume / 18211).toBeGreaterThan(0.99);
      expect(report.volume / 18211).toBeLessThan(1);
      const box = visibleWorldBox(model);
      [...report.min, ...report.max].forEach((value, i) =>
        expect(value).toBeCloseTo([...box.min.toArray(), ...box.max.toArray()][i]! * 1000, 3),
      );
    } finally {
      disposeTree(model);
    }
  }, readerTimeoutMs);
});

describe('the OBJ export, read by assimp', () => {
  it(
    'keeps every part an object of its own, named after it: named, unnamed, alike named and imported parts',
    async () => {
      // An imported OBJ of two objects: one part of two meshes, neither with a name of its own.
      const objFile = new TextEncoder().encode('v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\no a\nf 1 2 3\no b\nf 1 2 4\nf 1 3 4\n');
      const asset = await importFile(objFile.buffer, { format: 'obj', unit: 'm', up: 'y' });
      const id = assetIdOf('b');
      const doc = sceneOf(
        [
          { id: 'base', type: 'box', name: 'Base' },
          { id: 'plain', type: 'box' },
          { id: 'plain2', type: 'box', position: [2, 0, 0] },
          { id: 'body', type: 'group', name: 'Body', children: [{ id: 'lid', type: 'cylinder', name: 'Lid' }] },
          { id: 'lid2', type: 'cylinder', name: 'Lid', position: [0, 2, 0] },
          { id: 'spaced', type: 'sphere', name: 'my part' },
          { id: 'odd', type: 'cone', name: ' a#b\\c ' },
          { id: 'spare', type: 'sphere', name: 'Spare', hidden: true },
          { id: 'bracket', type: 'mesh', name: 'Bracket', assetId: id },
          { id: 'loose', type: 'mesh', assetId: id, position: [0, 0, 3] },
        ],
        'Parts',
      );
      const model = buildScene(doc, new Map([[id, asset]]));
      try {
        const { saved, save } = recorder();
        await exportModel(model, doc, 'obj', save);
        const meshes = await readWithAssimp(new Uint8Array(await saved[0]!.blob.arrayBuffer()), 'parts.obj');
        const baked = bakeForExport(model);
        const triangles = baked.children.map((mesh) => {
          const geometry = (mesh as Mesh).geometry as BufferGeometry;
          return (geometry.index?.count ?? geometry.getAttribute('position').count) / 3;
        });
        disposeTree(baked);
        expect(meshes.map((mesh) => [mesh.name, mesh.triangles.length / 9])).toEqual(
          ['Base', 'box', 'box_2', 'Lid', 'Lid_2', 'my_part', 'a_b_c', 'Bracket', 'Bracket_2', 'mesh', 'mesh_2'].map((name, i) => [name, triangles[i]]),
        );
      } finally {
        disposeTree(model);
      }
    },
    readerTimeoutMs,
  );
});
