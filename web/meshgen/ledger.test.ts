import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { type GenerationLedger, MeshLedger, dayKey, dayTotal, estimateCredits, ledgerDatabaseName, ledgerStoreName, utcDay } from './ledger';

const dayOne = Date.UTC(2026, 11, 13, 23, 59);
const dayTwo = Date.UTC(2026, 11, 14, 0, 1);

function ledgerAt(start = dayOne, factory = new IDBFactory()) {
  const clock = { now: start };
  let count = 0;
  const ledger = new MeshLedger({ indexedDB: factory, now: () => clock.now, newId: () => `job-${++count}` });
  return { ledger, clock, factory };
}

/** Writes a whole ledger record as the page would have stored it. */
function storeLedger(factory: IDBFactory, ledger: GenerationLedger): Promise<void> {
  return new Promise((done, fail) => {
    const request = factory.open(ledgerDatabaseName, 1);
    request.onerror = () => fail(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const transaction = db.transaction(ledgerStoreName, 'readwrite');
      transaction.objectStore(ledgerStoreName).put(ledger, 'state');
      transaction.oncomplete = () => {
        db.close();
        done();
      };
      transaction.onabort = () => fail(transaction.error);
    };
  });
}

const messages = {
  perJob: 'This generation exceeds your per-model limit. Save a sufficient limit before generating.',
  daily: 'Daily generation limit reached. Change your limit explicitly or wait until the next UTC day.',
};

describe('the generation ledger', () => {
  it('reads as empty on a fresh device, whose zero limits refuse any job', async () => {
    const { ledger } = ledgerAt();
    const fresh = await ledger.readLedger();
    expect(fresh).toMatchObject({ jobs: [], limits: { meshy: { daily: 0, perJob: 0 }, tripo: { daily: 0, perJob: 0 } } });
    await expect(ledger.reserveJob('meshy', false, 'cup')).rejects.toThrow(messages.perJob);
  });

  it.each([
    ['meshy', false, 30],
    ['meshy', true, 30],
    ['tripo', false, 20],
    ['tripo', true, 30],
  ] as const)('estimates %s (image %s) at %i credits', (service, image, credits) => {
    expect(estimateCredits(service, image)).toBe(credits);
  });

  it('charges each service against its own daily limit and changes nothing on refusal', async () => {
    const { ledger } = ledgerAt();
    await ledger.saveMeshLimits('meshy', 50, 30);
    await ledger.saveMeshLimits('tripo', 20, 20);
    const job = await ledger.reserveJob('meshy', false, 'x'.repeat(130));
    expect(job).toMatchObject({ provider: 'meshy', name: 'x'.repeat(120), day: '2026-12-13', reserved: 30, phase: 'preview', status: 'submitting', stopped: false, progress: 0 });
    await expect(ledger.reserveJob('meshy', true, 'second')).rejects.toThrow(messages.daily);
    // A Tripo text job fits its own limit exactly.
    await expect(ledger.reserveJob('tripo', false, '')).resolves.toMatchObject({ name: 'Image model', phase: 'model', reserved: 20 });
    await expect(ledger.reserveJob('tripo', true, 'img')).rejects.toThrow(messages.perJob);
    const stored = await ledger.readLedger();
    expect(dayTotal(stored, 'meshy', '2026-12-13')).toBe(30);
    expect(dayTotal(stored, 'tripo', '2026-12-13')).toBe(20);
    expect(stored.jobs.map((entry) => entry.provider)).toEqual(['tripo', 'meshy']);
  });

  it('shares one budget between two pages of the same site', async () => {
    const { ledger, factory } = ledgerAt();
    const other = new MeshLedger({ indexedDB: factory, now: () => dayOne });
    await ledger.saveMeshLimits('meshy', 30, 30);
    const results = await Promise.allSettled([ledger.reserveJob('meshy', false, 'a'), other.reserveJob('meshy', false, 'b')]);
    expect(results.map((result) => result.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(dayTotal(await other.readLedger(), 'meshy', '2026-12-13')).toBe(30);
  });

  it.each([2.5, -1, 10001, Number.NaN])('refuses the limit %d and keeps the stored ones', async (value) => {
    const { ledger } = ledgerAt();
    await ledger.saveMeshLimits('meshy', 0, 10000);
    await expect(ledger.saveMeshLimits('meshy', value, 30)).rejects.toThrow('Limits must be whole credits between 0 and 10,000.');
    await expect(ledger.saveMeshLimits('meshy', 30, value)).rejects.toThrow('Limits must be whole credits between 0 and 10,000.');
    expect((await ledger.readLedger()).limits.meshy).toEqual({ daily: 0, perJob: 10000 });
  });

  it('refuses the 1001st job even when every limit allows it', async () => {
    // 999 stored text jobs of 20 credits spread over three UTC days stay within 10,000 a day;
    // seeded in one write, as a thousand reservations each rewrite the whole growing record.
    const { ledger, clock, factory } = ledgerAt();
    await ledger.saveMeshLimits('tripo', 10000, 10000);
    const seeded = await ledger.readLedger();
    for (let index = 0; index < 999; index += 1) {
      const createdAt = dayOne + Math.floor(index / 400) * 86_400_000;
      const day = utcDay(createdAt);
      seeded.days[dayKey('tripo', day)] = dayTotal(seeded, 'tripo', day) + 20;
      seeded.jobs.unshift({ id: `seed-${index}`, provider: 'tripo', name: `job ${index}`, day, reserved: 20, phase: 'model', status: 'ready', image: false, stopped: false, progress: 100, createdAt });
    }
    await storeLedger(factory, seeded);
    clock.now = dayOne + 2 * 86_400_000;
    await expect(ledger.reserveJob('tripo', false, 'the thousandth')).resolves.toMatchObject({ name: 'the thousandth' });
    await expect(ledger.reserveJob('tripo', false, 'one more')).rejects.toThrow(
      'Generation history is full. Export your projects and contact support before resetting storage.',
    );
    const stored = await ledger.readLedger();
    expect(stored.jobs).toHaveLength(1000);
    expect(dayTotal(stored, 'tripo', utcDay(clock.now))).toBe(200 * 20);
  });

  it('fails to update a missing job', async () => {
    const { ledger } = ledgerAt();
    await expect(ledger.updateJob('nope', { stopped: true })).rejects.toThrow('Generation record is missing.');
  });
});

describe('beginRefine', () => {
  async function runningPreview(daily: number) {
    const context = ledgerAt();
    await context.ledger.saveMeshLimits('meshy', daily, 30);
    const job = await context.ledger.reserveJob('meshy', false, 'vase');
    await context.ledger.updateJob(job.id, { status: 'running', taskId: 'preview-task-1', progress: 80 });
    return { ...context, job };
  }

  it('moves a running preview to its refine stage once, on the same day without a charge', async () => {
    const { ledger, job } = await runningPreview(30);
    await expect(ledger.beginRefine(job.id)).resolves.toMatchObject({ phase: 'refine', status: 'submitting', previewId: 'preview-task-1', progress: 0, reserved: 30 });
    const stored = (await ledger.readLedger()).jobs[0];
    expect(stored?.taskId).toBeUndefined();
    await expect(ledger.beginRefine(job.id)).resolves.toBeUndefined();
    expect(dayTotal(await ledger.readLedger(), 'meshy', '2026-12-13')).toBe(30);
  });

  it('charges 10 credits to a later UTC day, or leaves the preview running when that day is full', async () => {
    const { ledger, clock, job } = await runningPreview(30);
    clock.now = dayTwo;
    await ledger.saveMeshLimits('meshy', 9, 30);
    await expect(ledger.beginRefine(job.id)).rejects.toThrow(messages.daily);
    expect((await ledger.readLedger()).jobs[0]).toMatchObject({ phase: 'preview', status: 'running', taskId: 'preview-task-1' });
    await ledger.saveMeshLimits('meshy', 10, 30);
    await expect(ledger.beginRefine(job.id)).resolves.toMatchObject({ phase: 'refine', day: '2026-12-13' });
    expect(dayTotal(await ledger.readLedger(), 'meshy', '2026-12-14')).toBe(10);
  });

  it.each([
    ['stopped', { stopped: true }],
    ['failed', { status: 'failed' as const }],
  ])('does nothing for a %s preview', async (_name, fields) => {
    const { ledger, job } = await runningPreview(30);
    await ledger.updateJob(job.id, fields);
    await expect(ledger.beginRefine(job.id)).resolves.toBeUndefined();
    expect((await ledger.readLedger()).jobs[0]?.phase).toBe('preview');
  });
});

describe('opening device storage', () => {
  it('fails every operation without IndexedDB and retries a failed open', async () => {
    const storage = 'Generation requires working device storage so spending limits can be enforced.';
    await expect(new MeshLedger({ indexedDB: null }).readLedger()).rejects.toThrow(storage);
    const factory = new IDBFactory();
    await new Promise<void>((done) => {
      const request = factory.open('pelmox-mesh-jobs', 2);
      request.onsuccess = () => {
        request.result.close();
        done();
      };
    });
    const ledger = new MeshLedger({ indexedDB: factory });
    await expect(ledger.readLedger()).rejects.toThrow(storage);
    await new Promise<void>((done) => {
      factory.deleteDatabase('pelmox-mesh-jobs').onsuccess = () => done();
    });
    await expect(ledger.readLedger()).resolves.toMatchObject({ jobs: [] });
  });
});
