import { describe, expect, it } from 'vitest';
import { runStudioTask, type TaskHost } from './studioTask';

function host(blocked = false) {
  const log = { busy: [] as boolean[], error: 'old', notice: 'kept' };
  const taskHost: TaskHost = {
    blocked: () => blocked,
    abortRef: { current: null },
    setBusy: (busy) => log.busy.push(busy),
    setError: (text) => {
      log.error = text;
    },
    setNotice: (text) => {
      log.notice = text;
    },
    friendlyError: (error) => `friendly: ${(error as Error).message}`,
  };
  return { log, taskHost };
}

describe('the long-task rule', () => {
  it('does nothing while blocked', async () => {
    const { log, taskHost } = host(true);
    let ran = false;
    await expect(runStudioTask(taskHost, {}, async () => void (ran = true))).resolves.toBe(false);
    expect([ran, log.busy]).toEqual([false, []]);
  });

  it('sets busy, clears the error line, and clears busy and the controller at the end', async () => {
    const { log, taskHost } = host();
    let seen: AbortSignal | undefined;
    await runStudioTask(taskHost, { cancellable: true }, async (signal) => {
      seen = signal;
      expect(taskHost.abortRef.current?.signal).toBe(signal);
    });
    expect(seen).toBeDefined();
    expect(log).toEqual({ busy: [true, false], error: '', notice: 'kept' });
    expect(taskHost.abortRef.current).toBeNull();
  });

  it('reports a failure in the error line and a stop in the notice line', async () => {
    const failing = host();
    await runStudioTask(failing.taskHost, {}, async () => {
      throw new Error('broken');
    });
    expect(failing.log.error).toBe('friendly: broken');

    const stopped = host();
    await runStudioTask(stopped.taskHost, { cancellable: true, cancelledNotice: 'Import canceled.' }, async () => {
      stopped.taskHost.abortRef.current?.abort();
      throw new Error('anything the transport says');
    });
    expect([stopped.log.error, stopped.log.notice]).toEqual(['', 'Import canceled.']);
  });

  it('keeps an AI run from starting while a controller is held', async () => {
    const { taskHost } = host();
    taskHost.abortRef.current = new AbortController();
    await expect(runStudioTask(taskHost, { refuseWhileAborting: true }, async () => {})).resolves.toBe(false);
  });
});
