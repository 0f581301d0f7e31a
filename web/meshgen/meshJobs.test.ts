import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import type { StubReply } from '../platform/testing/providerStub';
import { MeshLedger, dayTotal, type MeshJob } from './ledger';
import { pollJob, pollWait, submitJob, type MeshJobContext } from './meshJobs';
import type { MeshInput } from './meshInput';
import type { MeshService } from './meshSettings';
import { serveMeshStub, meshyReply, serviceReply } from './testing/meshStub';

const mesh = serveMeshStub();

const png = 'data:image/png;base64,iVBORw0KGgo=';
const glb = 'https://assets.meshy.ai/t/model.glb';
const today = '2026-12-13';

/** A ledger with generous limits, a clock that each wait moves on by four seconds, and a count of waits. */
async function setup() {
  const clock = { now: Date.UTC(2026, 11, 13, 12) };
  const waits = { count: 0 };
  const ledger = new MeshLedger({ indexedDB: new IDBFactory(), now: () => clock.now });
  await ledger.saveMeshLimits('meshy', 100, 30);
  await ledger.saveMeshLimits('tripo', 100, 30);
  const context: MeshJobContext = {
    ledger,
    now: () => clock.now,
    wait: async (signal) => {
      signal.throwIfAborted();
      waits.count += 1;
      clock.now += 4000;
    },
  };
  return { ledger, clock, waits, context };
}

function recorder() {
  const seen: Array<Pick<MeshJob, 'status' | 'phase'>> = [];
  return { seen, onChange: (job: MeshJob) => seen.push({ status: job.status, phase: job.phase }) };
}

const paths = () => mesh.stub.requests.map((request) => `${request.method} ${request.path}`);

describe('a job from submission to its model', () => {
  it('takes a Meshy text job through its preview and refine stages', async () => {
    const { context, waits } = await setup();
    mesh.stub.script(
      meshyReply({ balance: 200 }),
      meshyReply({ result: 'preview-task-1' }),
      meshyReply({ status: 'IN_PROGRESS', progress: 40 }),
      meshyReply({ status: 'SUCCEEDED', progress: 100 }),
      meshyReply({ result: 'refine-task-1' }),
      meshyReply({ status: 'SUCCEEDED', progress: 100, model_urls: { glb } }),
    );
    const job = await submitJob(context, 'meshy', 'k', { prompt: 'vase', polygons: 30000 }, new AbortController().signal);
    expect(job).toMatchObject({ status: 'running', phase: 'preview', taskId: 'preview-task-1', stopped: false });
    const { seen, onChange } = recorder();
    const done = await pollJob(context, job, 'k', new AbortController().signal, onChange);
    expect(done).toMatchObject({ status: 'ready', phase: 'refine', progress: 100, url: glb, previewId: 'preview-task-1', taskId: 'refine-task-1' });
    expect(seen).toEqual([
      { status: 'running', phase: 'preview' },
      { status: 'running', phase: 'preview' },
      { status: 'submitting', phase: 'refine' },
      { status: 'running', phase: 'refine' },
      { status: 'running', phase: 'refine' },
      { status: 'ready', phase: 'refine' },
    ]);
    // One wait after "in progress"; none between the preview's end and the refine's first check.
    expect(waits.count).toBe(1);
    expect(paths()).toEqual([
      'GET /openapi/v1/balance',
      'POST /openapi/v2/text-to-3d',
      'GET /openapi/v2/text-to-3d/preview-task-1',
      'GET /openapi/v2/text-to-3d/preview-task-1',
      'POST /openapi/v2/text-to-3d',
      'GET /openapi/v2/text-to-3d/refine-task-1',
    ]);
  });

  it.each<[string, MeshService, MeshInput, string[]]>([
    ['Meshy from an image', 'meshy', { prompt: '', image: png, polygons: 10000 }, ['POST /openapi/v1/image-to-3d', 'GET /openapi/v1/image-to-3d/model-task-1']],
    ['Tripo from text', 'tripo', { prompt: 'chair', polygons: 10000 }, ['POST /v3/generation/text-to-model', 'GET /v3/tasks/model-task-1']],
    ['Tripo from an image', 'tripo', { prompt: '', image: png, polygons: 10000 }, ['POST /v3/files', 'POST /v3/generation/image-to-model', 'GET /v3/tasks/model-task-1']],
  ])('takes %s to its model in one stage', async (_name, service, input, expected) => {
    const { context } = await setup();
    const modelReply = service === 'meshy' ? { status: 'SUCCEEDED', model_urls: { glb } } : { status: 'success', output: { model_url: glb } };
    mesh.stub.script(
      serviceReply(service, { balance: 30 }),
      ...(input.image && service === 'tripo' ? [serviceReply(service, { file_token: 'file_1' })] : []),
      serviceReply(service, { result: 'model-task-1', task_id: 'model-task-1' }),
      serviceReply(service, modelReply),
    );
    const job = await submitJob(context, service, 'k', input, new AbortController().signal);
    expect(job).toMatchObject({ phase: 'model', status: 'running', name: input.prompt === '' ? 'Image model' : input.prompt });
    await expect(pollJob(context, job, 'k', new AbortController().signal, () => undefined)).resolves.toMatchObject({ status: 'ready', url: glb });
    expect(paths().slice(1)).toEqual(expected);
  });
});

describe('guarded submission', () => {
  it('submits nothing and makes no job when the balance is below the estimate', async () => {
    const { context, ledger } = await setup();
    mesh.stub.script(serviceReply('tripo', { balance: 29 }));
    await expect(submitJob(context, 'tripo', 'k', { prompt: '', image: png, polygons: 30000 }, new AbortController().signal)).rejects.toThrow(
      'Not enough API credits are available. No generation was submitted.',
    );
    expect((await ledger.readLedger()).jobs).toHaveLength(0);
    expect(paths()).toEqual(['GET /v3/account/balance']);
  });

  it('keeps a failed submission as an unknown, stopped job whose credits stay charged', async () => {
    const { context, ledger } = await setup();
    mesh.stub.script(meshyReply({ balance: 100 }), { kind: 'http', status: 500, body: '{}' });
    await expect(submitJob(context, 'meshy', 'k', { prompt: 'cup', polygons: 30000 }, new AbortController().signal)).rejects.toThrow(
      'Provider request failed (500).',
    );
    const stored = await ledger.readLedger();
    expect(stored.jobs[0]).toMatchObject({ status: 'unknown', stopped: true });
    expect(dayTotal(stored, 'meshy', today)).toBe(30);
    expect(mesh.stub.requests).toHaveLength(2);
    // Nothing checks or re-sends it.
    await expect(pollJob(context, stored.jobs[0] as MeshJob, 'k', new AbortController().signal, () => undefined)).rejects.toThrow('Stopped');
    expect(mesh.stub.requests).toHaveLength(2);
  });

  it('lets a submission under way finish when stopped; resuming checks it without a new submission', async () => {
    const { context, ledger } = await setup();
    mesh.stub.script(meshyReply({ balance: 100 }), { kind: 'held', reply: meshyReply({ result: 'model-task-9' }) });
    const controller = new AbortController();
    const submitted = submitJob(context, 'meshy', 'k', { prompt: '', image: png, polygons: 30000 }, controller.signal);
    await vi.waitFor(() => expect(mesh.stub.requests).toHaveLength(2));
    controller.abort();
    mesh.stub.release();
    const job = await submitted;
    expect(job).toMatchObject({ status: 'running', stopped: true, taskId: 'model-task-9' });
    await expect(pollJob(context, job, 'k', new AbortController().signal, () => undefined)).rejects.toThrow('Stopped');
    await ledger.updateJob(job.id, { stopped: false });
    mesh.stub.script(meshyReply({ status: 'SUCCEEDED', model_urls: { glb } }));
    await expect(pollJob(context, job, 'k', new AbortController().signal, () => undefined)).resolves.toMatchObject({ status: 'ready' });
    expect(paths().filter((path) => path.startsWith('POST'))).toHaveLength(1);
  });

  it('marks the job unknown when stopped between the reservation and the request', async () => {
    const { context, ledger } = await setup();
    const controller = new AbortController();
    mesh.stub.script({ kind: 'slow', delayMs: 50, reply: meshyReply({ balance: 100 }) });
    const original = ledger.reserveJob.bind(ledger);
    ledger.reserveJob = async (...args) => {
      const job = await original(...args);
      controller.abort();
      return job;
    };
    await expect(submitJob(context, 'meshy', 'k', { prompt: 'cup', polygons: 30000 }, controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ status: 'unknown', stopped: true });
    expect(paths()).toEqual(['GET /openapi/v1/balance']);
  });
});

describe('checking a job', () => {
  async function runningJob(service: MeshService = 'tripo') {
    const state = await setup();
    const job = await state.ledger.reserveJob(service, false, 'lamp');
    return { ...state, job: await state.ledger.updateJob(job.id, { status: 'running', taskId: 'model-task-5' }) };
  }

  const check = (context: MeshJobContext, job: MeshJob) => pollJob(context, job, 'k', new AbortController().signal, () => undefined);

  it('ends with a failed job when the service reports failure', async () => {
    const { context, job } = await runningJob();
    mesh.stub.script(serviceReply('tripo', { status: 'running', progress: 30 }), serviceReply('tripo', { status: 'banned', progress: 45 }));
    await expect(check(context, job)).resolves.toMatchObject({ status: 'failed', progress: 45 });
  });

  it.each<[string, StubReply]>([
    ['success without a model address', serviceReply('tripo', { status: 'success', output: {} })],
    ['success with a non-text address', serviceReply('tripo', { status: 'success', output: { model_url: { href: glb } } })],
  ])('keeps the job running after %s', async (_name, reply) => {
    const { context, job, ledger } = await runningJob();
    mesh.stub.script(reply);
    await expect(check(context, job)).rejects.toThrow('The provider did not return a GLB. Check its dashboard.');
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ status: 'running', stopped: false });
  });

  it('gives up after 15 minutes of waiting, leaving the job running and resumable', async () => {
    const { context, job, ledger, waits } = await runningJob();
    mesh.stub.script(...Array.from({ length: 300 }, () => serviceReply('tripo', { status: 'queued', progress: 5 })));
    await expect(check(context, job)).rejects.toThrow(
      'Generation is taking longer than 15 minutes. Your task ID is saved; resume checking later without submitting again.',
    );
    expect(waits.count).toBe(225);
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ status: 'running', stopped: false, progress: 5 });
  });

  it('leaves the job as it was when a check fails', async () => {
    const { context, job, ledger } = await runningJob();
    mesh.stub.script({ kind: 'http', status: 503, body: '' });
    await expect(check(context, job)).rejects.toThrow('Provider request failed (503).');
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ status: 'running', progress: 0 });
    expect(mesh.stub.requests).toHaveLength(1);
  });

  it('does not overwrite a stop from another page that lands during a check', async () => {
    const { context, job, ledger } = await runningJob();
    mesh.stub.script({ kind: 'held', reply: serviceReply('tripo', { status: 'running', progress: 70 }) });
    const checking = check(context, job);
    await vi.waitFor(() => expect(mesh.stub.requests).toHaveLength(1));
    await ledger.updateJob(job.id, { stopped: true });
    mesh.stub.release();
    await expect(checking).rejects.toThrow('Stopped');
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ stopped: true, progress: 0 });
  });

  it('marks the job unknown and stopped when the refine submission fails', async () => {
    const { context, job, ledger } = await runningJob('meshy');
    mesh.stub.script(meshyReply({ status: 'SUCCEEDED' }), meshyReply({ result: 'bad' }));
    await expect(check(context, job)).rejects.toThrow('Provider returned an invalid task ID.');
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ phase: 'refine', status: 'unknown', stopped: true, previewId: 'model-task-5' });
  });

  it('keeps a finished preview running when the next day cannot pay for its refine', async () => {
    const { context, job, ledger, clock } = await runningJob('meshy');
    clock.now += 86_400_000;
    await ledger.saveMeshLimits('meshy', 5, 30);
    mesh.stub.script(meshyReply({ status: 'SUCCEEDED' }));
    await expect(check(context, job)).rejects.toThrow('Daily generation limit reached.');
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ phase: 'preview', status: 'running', stopped: false });
    expect(mesh.stub.requests).toHaveLength(1);
  });
});

describe('pollWait', () => {
  it('ends at once with "Stopped" when aborted before or during the wait', async () => {
    await expect(pollWait(AbortSignal.abort())).rejects.toMatchObject({ name: 'AbortError', message: 'Stopped' });
    // On a frozen clock the wait can end only through the abort.
    vi.useFakeTimers();
    try {
      const controller = new AbortController();
      const waiting = pollWait(controller.signal);
      await vi.advanceTimersByTimeAsync(10);
      controller.abort();
      await expect(waiting).rejects.toMatchObject({ message: 'Stopped' });
    } finally {
      vi.useRealTimers();
    }
  });
});
