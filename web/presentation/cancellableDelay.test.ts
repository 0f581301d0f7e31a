import { describe, expect, it, vi } from 'vitest';
import { cancellableDelay, settleWithin } from './cancellableDelay';

describe('cancellableDelay', () => {
  it('resolves after the delay', async () => {
    await expect(cancellableDelay(1, new AbortController().signal)).resolves.toBeUndefined();
  });

  it('rejects with "Export canceled" when already aborted', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(cancellableDelay(1, controller.signal)).rejects.toMatchObject({ name: 'AbortError', message: 'Export canceled' });
  });

  it('rejects at once on abort and clears its timer', async () => {
    vi.useFakeTimers();
    try {
      const controller = new AbortController();
      const waiting = cancellableDelay(60_000, controller.signal);
      controller.abort();
      await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('settleWithin', () => {
  it('returns the result in time and leaves no timer behind', async () => {
    vi.useFakeTimers();
    try {
      await expect(settleWithin(Promise.resolve(7), 5000, new AbortController().signal, 'late')).resolves.toBe(7);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('fails with its message when the time runs out, and with the abort error on abort', async () => {
    await expect(settleWithin(new Promise(() => undefined), 5, new AbortController().signal, 'Video encoding timed out.')).rejects.toThrow(
      'Video encoding timed out.',
    );
    const controller = new AbortController();
    const waiting = settleWithin(new Promise(() => undefined), 60_000, controller.signal, 'late');
    controller.abort();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
  });
});
