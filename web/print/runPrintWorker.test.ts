import { describe, expect, it, vi } from 'vitest';
import { defaultPrintSettings, defaultRepairOptions, type PrintRequest } from './printInput';
import { printTimeoutMessage, printWorkerFailedMessage, runPrintWorker, type PrintWorkerLike } from './runPrintWorker';

const request: PrintRequest = { action: 'analyze', parts: [], settings: { ...defaultPrintSettings }, options: { ...defaultRepairOptions }, name: '' };

/** A stand-in worker driven by the test: `reply` delivers a message, `fail` an error event. */
function fakeWorker() {
  const target = new EventTarget();
  const worker = {
    postMessage: vi.fn(),
    terminate: vi.fn(),
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  return {
    worker: worker as unknown as PrintWorkerLike,
    terminate: worker.terminate,
    posted: worker.postMessage,
    reply: (data: unknown) => target.dispatchEvent(new MessageEvent('message', { data })),
    fail: () => target.dispatchEvent(new Event('error', { cancelable: true })),
  };
}

describe('runPrintWorker', () => {
  it('rejects at once without a worker when already aborted', async () => {
    const start = vi.fn();
    const controller = new AbortController();
    controller.abort();
    await expect(runPrintWorker(request, controller.signal, () => undefined, start)).rejects.toMatchObject({ name: 'AbortError', message: 'Cancelled' });
    expect(start).not.toHaveBeenCalled();
  });

  it('passes progress on, resolves with the result and ignores a late reply', async () => {
    const fake = fakeWorker();
    const progress: string[] = [];
    const running = runPrintWorker(request, new AbortController().signal, (text) => progress.push(text), () => fake.worker);
    expect(fake.posted).toHaveBeenCalledWith(request);
    fake.reply({ progress: 'Checking topology: A' });
    fake.reply({ result: 42 });
    fake.reply({ progress: 'late' });
    await expect(running).resolves.toBe(42);
    expect(progress).toEqual(['Checking topology: A']);
    expect(fake.terminate).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an error reply', (fake: ReturnType<typeof fakeWorker>) => fake.reply({ error: 'Invalid print geometry.' }), 'Invalid print geometry.'],
    ['a worker failure', (fake: ReturnType<typeof fakeWorker>) => fake.fail(), printWorkerFailedMessage],
    ['a reply without a result', (fake: ReturnType<typeof fakeWorker>) => fake.reply({ answer: 1 }), printWorkerFailedMessage],
  ])('rejects on %s and ends the worker', async (_, act, message) => {
    const fake = fakeWorker();
    const running = runPrintWorker(request, new AbortController().signal, () => undefined, () => fake.worker);
    act(fake);
    await expect(running).rejects.toThrow(message);
    expect(fake.terminate).toHaveBeenCalled();
  });

  it('gives up after 45 seconds, and stops on abort', async () => {
    vi.useFakeTimers();
    try {
      const fake = fakeWorker();
      const running = runPrintWorker(request, new AbortController().signal, () => undefined, () => fake.worker);
      vi.advanceTimersByTime(45_000);
      await expect(running).rejects.toThrow(printTimeoutMessage);
    } finally {
      vi.useRealTimers();
    }
    const fake = fakeWorker();
    const controller = new AbortController();
    const running = runPrintWorker(request, controller.signal, () => undefined, () => fake.worker);
    controller.abort();
    await expect(running).rejects.toMatchObject({ name: 'AbortError', message: 'Cancelled' });
    expect(fake.terminate).toHaveBeenCalled();
  });
});
