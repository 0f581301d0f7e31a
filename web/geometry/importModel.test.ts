import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { assetId } from './assetId';
import type { ImportRequest, ImportSettings, ImportedMesh } from './importedMesh';
import { zeroBlob } from '../platform/testing/zeroBlob';
import { importModel } from './importModel';

/** Stands in for the import worker: records what the page posts and answers when told to. */
class FakeWorker extends EventTarget {
  static made: FakeWorker[] = [];
  static onMade: (worker: FakeWorker) => void = () => {};
  request: ImportRequest | undefined;
  transferred: Transferable[] = [];
  terminations = 0;

  constructor(readonly url: URL, readonly options: WorkerOptions) {
    super();
    FakeWorker.made.push(this);
    FakeWorker.onMade(this);
  }

  postMessage(message: ImportRequest, transfer: Transferable[]) {
    // A real post detaches transferred buffers from the page.
    this.request = structuredClone(message, { transfer });
    this.transferred = transfer;
  }

  terminate() {
    this.terminations += 1;
  }

  reply(data: unknown) {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
}

const nextWorker = () =>
  new Promise<FakeWorker>((resolve) => {
    FakeWorker.onMade = resolve;
  });

const triangle: ImportedMesh = {
  primitives: [
    {
      positions: new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]),
      normals: new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1]),
      groups: [],
      materials: [{ color: '#b0b4bb', metalness: 0, roughness: 1, opacity: 1, side: 0 }],
    },
  ],
  triangles: 1,
};

const stl: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };
const fileOf = (bytes: number[] | Uint8Array, name = 'part.stl') => new File([new Uint8Array(bytes)], name, { type: 'model/stl' });

/** Runs an import whose worker answers `data` as soon as it gets its request. */
async function importAnswering(data: unknown, file = fileOf([1, 2, 3]), settings = stl, name = 'Part') {
  const worker = nextWorker();
  const result = importModel(file, name, settings);
  (await worker).reply(data);
  return result;
}

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal('Worker', FakeWorker);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('asset id', () => {
  it('is the SHA-256 of the settings JSON followed by the file bytes', async () => {
    const bytes = new Uint8Array([0, 1, 2, 250]);
    const expected = createHash('sha256').update('{"format":"stl","unit":"mm","up":"z"}').update(bytes).digest('hex');
    await expect(assetId(stl, bytes)).resolves.toBe(expected);
    await expect(assetId({ ...stl, unit: 'cm' }, bytes)).resolves.not.toBe(expected);
  });

  it('ignores key order and extra fields of the settings object', async () => {
    const shuffled = { up: 'z', extra: 1, unit: 'mm', format: 'stl' } as unknown as ImportSettings;
    await expect(assetId(shuffled, new Uint8Array([7]))).resolves.toBe(await assetId(stl, new Uint8Array([7])));
  });
});

describe('importModel', () => {
  it('returns the asset record with the whole file as its source although the bytes were transferred', async () => {
    const file = fileOf([5, 6, 7, 8]);
    const record = await importAnswering({ mesh: triangle }, file);
    const [worker] = FakeWorker.made as [FakeWorker];
    expect(worker.options).toEqual({ type: 'module' });
    expect(worker.request?.settings).toEqual(stl);
    expect(Array.from(new Uint8Array(worker.request?.buffer ?? new ArrayBuffer(0)))).toEqual([5, 6, 7, 8]);
    expect((worker.transferred[0] as ArrayBuffer).byteLength).toBe(0);
    expect(record.source).toBe(file);
    expect(Array.from(new Uint8Array(await record.source.arrayBuffer()))).toEqual([5, 6, 7, 8]);
    expect(Object.keys(record)).toEqual(['primitives', 'triangles', 'materialVersion', 'id', 'name', 'settings', 'source', 'bytes', 'createdAt']);
    expect(record).toMatchObject({ materialVersion: 1, name: 'Part', settings: stl, triangles: 1 });
    expect(record.id).toBe(await assetId(stl, new Uint8Array([5, 6, 7, 8])));
    expect(record.bytes).toBe(4 + 36 + 36);
    expect(worker.terminations).toBe(1);
  });

  it('reads every GLB as metres with Y up, so any chosen unit gives one id', async () => {
    const glb = fileOf([1, 2], 'model.glb');
    const first = await importAnswering({ mesh: triangle }, glb, { format: 'glb', unit: 'mm', up: 'z' });
    const second = await importAnswering({ mesh: triangle }, glb, { format: 'glb', unit: 'in', up: 'y' });
    expect(first.settings).toEqual({ format: 'glb', unit: 'm', up: 'y' });
    expect(FakeWorker.made[0]?.request?.settings).toEqual({ format: 'glb', unit: 'm', up: 'y' });
    expect(second.id).toBe(first.id);
  });

  it('cuts the name to its first 120 characters', async () => {
    const record = await importAnswering({ mesh: triangle }, fileOf([1]), stl, `${'a'.repeat(119)}😀😀`);
    expect(record.name).toBe(`${'a'.repeat(119)}😀`);
  });

  it('tests the file size before reading it', async () => {
    await expect(importModel(fileOf([]), 'Empty', stl)).rejects.toThrow('Choose a nonempty model under 25 MB.');
    await expect(importModel(zeroBlob(26_214_401), 'Big', stl)).rejects.toThrow('Choose a nonempty model under 25 MB.');
    expect(FakeWorker.made).toHaveLength(0);
    await expect(importAnswering({ mesh: triangle }, new File([zeroBlob(26_214_400)], 'limit.stl'))).resolves.toMatchObject({ bytes: 26_214_400 + 72 });
  });

  it.each<[string, (worker: FakeWorker) => void, string]>([
    ['answers with an error', (w) => w.reply({ error: 'STL contains no triangles.' }), 'STL contains no triangles.'],
    ['fails to load or dies', (w) => w.dispatchEvent(new Event('error', { cancelable: true })), 'Model import failed. Try a smaller, static mesh.'],
    ['sends a reply that cannot be read', (w) => w.dispatchEvent(new MessageEvent('messageerror')), 'Model import failed. Try a smaller, static mesh.'],
    ['answers with neither a mesh nor an error', (w) => w.reply({ model: {} }), 'Model import failed. Try a smaller, static mesh.'],
  ])('rejects when the worker %s, and terminates it once', async (_, act, message) => {
    const started = nextWorker();
    const result = importModel(fileOf([1]), 'Part', stl);
    const worker = await started;
    act(worker);
    await expect(result).rejects.toThrow(message);
    worker.reply({ mesh: triangle }); // a late reply changes nothing
    expect(worker.terminations).toBe(1);
  });

  it('rejects with "Import canceled" as an abort error when stopped, and ignores the late reply', async () => {
    const controller = new AbortController();
    const started = nextWorker();
    const result = importModel(fileOf([1]), 'Part', stl, controller.signal);
    const worker = await started;
    controller.abort();
    await expect(result).rejects.toMatchObject({ name: 'AbortError', message: 'Import canceled' });
    worker.reply({ mesh: triangle });
    expect(worker.terminations).toBe(1);
  });

  it('starts no worker for a signal that is already aborted', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(importModel(fileOf([1]), 'Part', stl, controller.signal)).rejects.toMatchObject({ name: 'AbortError', message: 'Import canceled' });
    expect(FakeWorker.made).toHaveLength(0);
  });

  it('gives up 30 seconds after the worker was created', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const started = nextWorker();
    const result = importModel(fileOf([1]), 'Part', stl);
    const outcome = result.then(
      () => 'resolved',
      (error: Error) => error.message,
    );
    const worker = await started;
    vi.advanceTimersByTime(29_999);
    expect(worker.terminations).toBe(0);
    vi.advanceTimersByTime(1);
    await expect(outcome).resolves.toBe('Import exceeded 30 seconds. Simplify the model first.');
    expect(worker.terminations).toBe(1);
    worker.reply({ mesh: triangle });
  });

  it('rejects with the failure sentence when no worker can be started', async () => {
    vi.stubGlobal(
      'Worker',
      class {
        constructor() {
          throw new Error('blocked');
        }
      },
    );
    await expect(importModel(fileOf([1]), 'Part', stl)).rejects.toThrow('Model import failed. Try a smaller, static mesh.');
  });

  it('runs each import in a worker of its own', async () => {
    const records = Promise.all([importModel(fileOf([1]), 'A', stl), importModel(fileOf([2]), 'B', stl)]);
    await vi.waitFor(() => expect(FakeWorker.made).toHaveLength(2));
    for (const worker of FakeWorker.made) worker.reply({ mesh: triangle });
    await expect(records).resolves.toHaveLength(2);
    expect(FakeWorker.made.map((w) => w.terminations)).toEqual([1, 1]);
  });
});
