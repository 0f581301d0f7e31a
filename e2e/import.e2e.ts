import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Route } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { ImportSettings } from '../web/geometry/importedMesh';
import { pngHeader, triangleGlb } from '../web/geometry/testGlb';
import type { Studio } from './browser';
import { openHarness } from './harness';
import type { HarnessFile, ImportOutcome } from './pages/import-harness';
import type { WorkerLog } from './pages/trackWorkers';

/** Models of Debian's assimp-testmodels package, read where it installs them. */
const assimpModel = (path: string) => readFileSync(`/usr/share/assimp/models/${path}`);

const stlMillimetres: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };
const objMetres: ImportSettings = { format: 'obj', unit: 'm', up: 'y' };
const glb: ImportSettings = { format: 'glb', unit: 'm', up: 'y' };
const workerScript = '**/assets/import.worker*.js';

let studio: Studio;

beforeAll(async () => {
  // A controllable clock, so that the 30-second limit can pass without waiting for it.
  studio = await openHarness('import-harness.ts', 'Import harness ready', { prepare: (page) => page.clock.install() });
});

afterAll(async () => {
  await studio?.close();
});

afterEach(async () => {
  await studio.page.unrouteAll({ behavior: 'ignoreErrors' });
});

type FileInput = HarnessFile;

let keys = 0;
async function startImport(file: FileInput, name: string, settings: ImportSettings): Promise<string> {
  const key = `import-${(keys += 1)}`;
  await studio.page.evaluate(([k, f, n, s]) => window.importHarness.start(k, f, n, s), [key, file, name, settings] as const);
  return key;
}

const outcomeOf = (key: string) => studio.page.evaluate((k) => window.importHarness.outcome(k), key) as Promise<ImportOutcome>;
const settled = (key: string) => studio.page.evaluate((k) => window.importHarness.settled(k), key);
const abortImport = (key: string) => studio.page.evaluate((k) => window.importHarness.abort(k), key);
const workerLogs = () => studio.page.evaluate(() => window.importHarness.workers) as Promise<WorkerLog[]>;

async function importFile(file: Buffer, name: string, settings: ImportSettings) {
  const before = (await workerLogs()).length;
  const outcome = await outcomeOf(await startImport({ base64: file.toString('base64') }, name, settings));
  return { outcome, workers: (await workerLogs()).slice(before) };
}

/** Keeps the worker script from loading until released, so a job is certain to be still running. */
async function holdWorkerScript(): Promise<{ held(): number; release(): Promise<void> }> {
  const held: Route[] = [];
  await studio.page.route(workerScript, (route) => {
    held.push(route);
  });
  return {
    held: () => held.length,
    async release() {
      await studio.page.unroute(workerScript);
      await Promise.all(held.map((route) => route.continue().catch(() => undefined)));
    },
  };
}

async function waitForWorkers(count: number) {
  await expect.poll(async () => (await workerLogs()).length, { interval: 10 }).toBeGreaterThanOrEqual(count);
}

const sha256 = (...parts: (string | Buffer)[]) => parts.reduce((hash, part) => hash.update(part), createHash('sha256')).digest('hex');

describe('importModel in the browser', () => {
  it('imports real binary and ASCII STL files of one model through the worker, transferring the bytes and keeping the whole file', async () => {
    for (const name of ['STL/Spider_binary.stl', 'STL/Spider_ascii.stl']) {
      const file = assimpModel(name);
      const { outcome, workers } = await importFile(file, name, stlMillimetres);
      expect(outcome).toMatchObject({ ok: true, triangles: 1368, primitives: 1, sourceSize: file.length, settings: stlMillimetres });
      expect(outcome.sourceDigest).toBe(sha256(file));
      expect(outcome.id).toBe(sha256('{"format":"stl","unit":"mm","up":"z"}', file));
      expect(workers).toEqual([expect.objectContaining({ transferredBytes: [file.length], detached: [true], terminations: 1 })]);
    }
  });

  it('imports a real OBJ model of 19 objects with texture coordinates', async () => {
    const { outcome, workers } = await importFile(assimpModel('OBJ/spider.obj'), 'spider.obj', objMetres);
    expect(outcome).toMatchObject({ ok: true, triangles: 1368, primitives: 19 });
    expect(workers.map((w) => w.terminations)).toEqual([1]);
  });

  it('imports the largest allowed STL, 150,000 triangles, within the time limit', async () => {
    const key = await startImport({ gridTriangles: 150_000 }, 'grid.stl', stlMillimetres);
    expect(await outcomeOf(key)).toMatchObject({ ok: true, triangles: 150_000, sourceSize: 84 + 50 * 150_000 });
  });

  it('imports real GLB files, decoding the embedded texture in the worker, with the settings forced to metres and +Y up', async () => {
    const file = assimpModel('glTF2/BoxTextured-glTF-Binary/BoxTextured.glb');
    const { outcome, workers } = await importFile(file, 'box.glb', { format: 'glb', unit: 'mm', up: 'z' });
    expect(outcome).toMatchObject({ ok: true, triangles: 12, primitives: 1, settings: glb, sourceSize: file.length });
    expect(outcome.id).toBe(sha256('{"format":"glb","unit":"m","up":"y"}', file));
    expect(outcome.textures).toEqual([
      { slot: 'map', width: 211, height: 211, srgb: true, wrapS: 1000, wrapT: 1000, length: 211 * 211 * 4, colours: expect.any(Number) },
    ]);
    expect(outcome.textures![0]!.colours).toBeGreaterThan(10);
    expect(outcome.bytes).toBeGreaterThan(211 * 211 * 4 + file.length);
    expect(workers).toEqual([expect.objectContaining({ transferredBytes: [file.length], terminations: 1 })]);

    const engine = await importFile(assimpModel('glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb'), 'engine.glb', glb);
    expect(engine.outcome).toMatchObject({ ok: true, triangles: 121_496, primitives: 115, textures: [] });
  });

  it('decodes embedded PNG pixels exactly, first row first, and large images straight to their reduced size', async () => {
    // Rows: red, green; then blue, white.
    const rgba = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255];
    const exact = await outcomeOf(await startImport({ texturedPlane: { width: 2, height: 2, rgba } }, 'plane.glb', glb));
    expect(exact.textures).toEqual([{ slot: 'map', width: 2, height: 2, srgb: true, wrapS: 1002, wrapT: 1002, length: 16, pixels: rgba, colours: 4 }]);

    const wide = await outcomeOf(await startImport({ texturedPlane: { width: 3000, height: 10, rgba: [10, 20, 30, 255] } }, 'wide.glb', glb));
    expect(wide.textures).toEqual([
      { slot: 'map', width: 2048, height: 6, srgb: true, wrapS: 1002, wrapT: 1002, length: 2048 * 6 * 4, colours: 1 },
    ]);
  });

  it('refuses GLB files that name outside resources before anything is loaded, and fetches nothing', async () => {
    const requested: string[] = [];
    const onRequest = (request: { url(): string }) => void requested.push(request.url());
    studio.page.on('request', onRequest);
    try {
      const external = `${studio.baseUrl}/external`;
      const cases: [Uint8Array, string][] = [
        [
          triangleGlb({ edit: (m) => void ((m.buffers as { uri?: string }[])[0]!.uri = `${external}/model.bin`) }),
          'External or invalid geometry buffers are not supported. Export a self-contained GLB.',
        ],
        [
          triangleGlb({
            textures: [{ image: pngHeader(2, 2) }],
            materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
            edit: (m) => void ((m.images as { uri?: string }[])[0]!.uri = `${external}/texture.png`),
          }),
          'Textures must use embedded PNG/JPEG images and the first UV set. Export a self-contained GLB without texture transforms.',
        ],
      ];
      for (const [bytes, message] of cases) {
        const { outcome } = await importFile(Buffer.from(bytes), 'outside.glb', glb);
        expect(outcome).toEqual({ ok: false, errorName: 'Error', message });
      }
      expect(requested.filter((url) => url.includes('/external/'))).toEqual([]);
    } finally {
      studio.page.off('request', onRequest);
    }
  });

  it.each<[string, FileInput, ImportSettings, string]>([
    ['lines and points', { base64: assimpModel('OBJ/testmixed.obj').toString('base64') }, objMetres, 'Only triangle meshes are supported; remove lines and points first.'],
    ['too many triangles', { gridTriangles: 150_001 }, stlMillimetres, 'Invalid STL or too many triangles.'],
    ['a glTF 1.0 binary', { base64: assimpModel('glTF/BoxTextured-glTF-Binary/BoxTextured.glb').toString('base64') }, glb, 'Choose a valid GLB 2.0 file.'],
    ['infinite coordinates', { base64: assimpModel('glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb').toString('base64') }, glb, 'Imported geometry contains invalid attributes.'],
    ['a texture over 8,192 pixels wide', { texturedPlane: { width: 8193, height: 1, rgba: [0, 0, 0, 255] } }, glb, 'Texture dimensions exceed the safe import limit.'],
  ])('answers a file with %s with its sentence and terminates the worker', async (_, file, settings, message) => {
    const before = (await workerLogs()).length;
    expect(await outcomeOf(await startImport(file, 'refused', settings))).toEqual({ ok: false, errorName: 'Error', message });
    expect((await workerLogs()).slice(before).map((w) => w.terminations)).toEqual([1]);
  });

  it('fails with its sentence when the worker script cannot load', async () => {
    await studio.page.route(workerScript, (route) => route.fulfill({ status: 404 }));
    const before = (await workerLogs()).length;
    const outcome = await outcomeOf(await startImport({ gridTriangles: 2 }, 'a.stl', stlMillimetres));
    expect(outcome).toEqual({ ok: false, errorName: 'Error', message: 'Model import failed. Try a smaller, static mesh.' });
    expect((await workerLogs()).slice(before).map((w) => w.terminations)).toEqual([1]);
  });

  it('stops at once on abort with "Import canceled", terminates the worker and ignores it afterwards', async () => {
    const script = await holdWorkerScript();
    const before = (await workerLogs()).length;
    const key = await startImport({ gridTriangles: 1000 }, 'a.stl', stlMillimetres);
    await waitForWorkers(before + 1);
    await expect.poll(script.held).toBe(1);
    await abortImport(key);
    expect(await outcomeOf(key)).toEqual({ ok: false, errorName: 'AbortError', message: 'Import canceled' });
    await script.release();
    expect((await workerLogs()).slice(before).map((w) => w.terminations)).toEqual([1]);
  });

  it('gives up when the worker has not answered 30 seconds after it was started', async () => {
    const script = await holdWorkerScript();
    const before = (await workerLogs()).length;
    const key = await startImport({ gridTriangles: 1000 }, 'a.stl', stlMillimetres);
    await waitForWorkers(before + 1);
    await expect.poll(script.held).toBe(1);
    await studio.page.clock.fastForward(29_000);
    expect(await settled(key)).toBe(false);
    await studio.page.clock.fastForward(1_000);
    expect(await outcomeOf(key)).toEqual({ ok: false, errorName: 'Error', message: 'Import exceeded 30 seconds. Simplify the model first.' });
    await script.release();
    expect((await workerLogs()).slice(before).map((w) => w.terminations)).toEqual([1]);
  });

  it('runs imports side by side, one worker each', async () => {
    const before = (await workerLogs()).length;
    const keys = [
      await startImport({ gridTriangles: 20_000 }, 'a.stl', stlMillimetres),
      await startImport({ gridTriangles: 30_000 }, 'b.stl', { ...stlMillimetres, unit: 'cm' }),
    ];
    const outcomes = await Promise.all(keys.map(outcomeOf));
    expect(outcomes.map((o) => o.triangles)).toEqual([20_000, 30_000]);
    expect((await workerLogs()).slice(before).map((w) => w.terminations)).toEqual([1, 1]);
  });
});
