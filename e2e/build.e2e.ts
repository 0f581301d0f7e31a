import type { Route } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Studio } from './browser';
import { openHarness } from './harness';
import type { BuildOutcome, ReplyLog } from './pages/build-harness';
import type { WorkerLog } from './pages/trackWorkers';

const workerScript = '**/assets/build.worker*.js';

let studio: Studio;

beforeAll(async () => {
  // A controllable clock, so that the 20-second limit can pass without waiting for it.
  studio = await openHarness('build-harness.ts', 'Build harness ready', { prepare: (page) => page.clock.install() });
});

afterAll(async () => {
  await studio?.close();
});

afterEach(async () => {
  await studio.page.unrouteAll({ behavior: 'ignoreErrors' });
});

type DocumentName = 'parts' | 'textured' | 'overBudget' | 'refused';

let keys = 0;
async function startBuild(name: DocumentName, preAborted = false): Promise<string> {
  const key = `build-${(keys += 1)}`;
  await studio.page.evaluate(([k, n, a]) => window.buildHarness.start(k, n, a), [key, name, preAborted] as const);
  return key;
}

const outcomeOf = (key: string) => studio.page.evaluate((k) => window.buildHarness.outcome(k), key) as Promise<BuildOutcome>;
const settled = (key: string) => studio.page.evaluate((k) => window.buildHarness.settled(k), key);
const workerLogs = () => studio.page.evaluate(() => window.buildHarness.workers) as Promise<WorkerLog[]>;
const replyLogs = () => studio.page.evaluate(() => window.buildHarness.replies) as Promise<ReplyLog[]>;
const terminationsSince = async (before: number) => (await workerLogs()).slice(before).map((w) => w.terminations);

/** Keeps the worker script from loading until released, so a build is certain to be still running. */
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

describe('buildInWorker in the browser', () => {
  it('builds in one worker per call, copies the request and gets the model back as typed arrays', async () => {
    const before = (await workerLogs()).length;
    const keys = [await startBuild('parts'), await startBuild('parts')];
    const outcomes = await Promise.all(keys.map(outcomeOf));
    for (const outcome of outcomes) {
      expect(outcome).toMatchObject({ ok: true, nodePaths: ['0', '1', '1.0', '1.1', '2'], selectionPaths: ['1.1'] });
    }
    const workers = (await workerLogs()).slice(before);
    // Nothing is transferred to the worker: the stored records stay whole.
    expect(workers).toEqual([0, 1].map(() => expect.objectContaining({ transferredBytes: [0], terminations: 1 })));
    expect((await replyLogs()).slice(before)).toEqual([0, 1].map(() => ({ replies: 1, typedArrays: true })));
  });

  it('hands over a textured asset at the 32 MiB texture budget, pixels and all, keeping the asset intact', async () => {
    const before = (await workerLogs()).length;
    const outcome = await outcomeOf(await startBuild('textured'));
    expect(outcome).toMatchObject({ ok: true, texturePixels: 2048 * 2048 * 4, assetIntact: true });
    expect((await replyLogs()).slice(before)).toEqual([{ replies: 1, typedArrays: true }]);
    expect(await terminationsSince(before)).toEqual([1]);
  });

  it('answers a document the normaliser refuses with its sentence', async () => {
    const before = (await workerLogs()).length;
    expect(await outcomeOf(await startBuild('refused'))).toEqual({ ok: false, errorName: 'Error', message: 'Too many nodes (max 300)' });
    expect(await terminationsSince(before)).toEqual([1]);
  });

  it.each<[string, DocumentName, boolean, string, string]>([
    ['assets over the 200 MiB budget', 'overBudget', false, 'Error', 'This project exceeds the 200 MB asset budget.'],
    ['an abort before the call', 'parts', true, 'AbortError', 'Stopped'],
  ])('refuses %s before any worker starts', async (_, name, preAborted, errorName, message) => {
    const before = (await workerLogs()).length;
    expect(await outcomeOf(await startBuild(name, preAborted))).toEqual({ ok: false, errorName, message });
    expect((await workerLogs()).length).toBe(before);
  });

  it('stops at once on abort with "Stopped", terminates the worker and ignores it afterwards', async () => {
    const script = await holdWorkerScript();
    const before = (await workerLogs()).length;
    const key = await startBuild('parts');
    await expect.poll(script.held).toBe(1);
    await studio.page.evaluate((k) => window.buildHarness.abort(k), key);
    expect(await outcomeOf(key)).toEqual({ ok: false, errorName: 'AbortError', message: 'Stopped' });
    await script.release();
    expect(await terminationsSince(before)).toEqual([1]);
    expect((await replyLogs()).slice(before)).toEqual([{ replies: 0, typedArrays: false }]);
  });

  it('gives up when the worker has not answered 20 seconds after it was created', async () => {
    const script = await holdWorkerScript();
    const before = (await workerLogs()).length;
    const key = await startBuild('parts');
    await expect.poll(script.held).toBe(1);
    await studio.page.clock.fastForward(19_000);
    expect(await settled(key)).toBe(false);
    await studio.page.clock.fastForward(1_000);
    expect(await outcomeOf(key)).toEqual({
      ok: false,
      errorName: 'Error',
      message: 'Model construction exceeded 20 seconds. Simplify the geometry.',
    });
    await script.release();
    expect(await terminationsSince(before)).toEqual([1]);
  });

  const workerFailed = { ok: false, errorName: 'Error', message: 'The geometry worker failed. Try simplifying the model.' };

  it('fails with the worker sentence when its script cannot load', async () => {
    await studio.page.route(workerScript, (route) => route.fulfill({ status: 404 }));
    const before = (await workerLogs()).length;
    expect(await outcomeOf(await startBuild('parts'))).toEqual(workerFailed);
    expect(await terminationsSince(before)).toEqual([1]);
  });

  it('fails with the worker sentence when its reply cannot be read', async () => {
    const script = await holdWorkerScript();
    const before = (await workerLogs()).length;
    const key = await startBuild('parts');
    await expect.poll(script.held).toBe(1);
    await studio.page.evaluate(() => window.buildHarness.failLatestReply());
    expect(await outcomeOf(key)).toEqual(workerFailed);
    await script.release();
    expect(await terminationsSince(before)).toEqual([1]);
  });
});
