/**
 * A mesh job's life at its service: the guarded submission, the checking of its progress
 * through Meshy's two stages, and stops. No paid request is ever sent twice; once credits are
 * reserved, every failure leaves a job record saying what is known.
 */
import { type MeshLedger, type MeshJob, estimateCredits, imageJobName } from './ledger';
import { checkMeshInput, type MeshInput } from './meshInput';
import { readBalance, readTaskStatus, submitMeshTask, submitRefine } from './meshClient';
import type { MeshService } from './meshSettings';

export const meshJobMessages = {
  credits: 'Not enough API credits are available. No generation was submitted.',
  noGlb: 'The provider did not return a GLB. Check its dashboard.',
  tooLong: 'Generation is taking longer than 15 minutes. Your task ID is saved; resume checking later without submitting again.',
  stopped: 'Stopped',
} as const;

export const pollIntervalMs = 4_000;
export const pollDeadlineMs = 900_000;

export function stoppedError(): DOMException {
  return new DOMException(meshJobMessages.stopped, 'AbortError');
}

/** Resolves after the check interval; a stop, also an earlier one, ends it at once. */
export function pollWait(signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(stoppedError());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(stoppedError());
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, pollIntervalMs);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

export interface MeshJobContext {
  ledger: MeshLedger;
  /** The pause between checks; `pollWait` unless a test shortens it. */
  wait?: (signal: AbortSignal) => Promise<void>;
  now?: () => number;
}

/**
 * Checks the balance, reserves the credits and submits. `onReserved` learns of the job as soon
 * as it exists, before the submission is sent: from then on a stop leaves a record behind.
 */
export async function submitJob(
  context: MeshJobContext,
  service: MeshService,
  apiKey: string,
  input: MeshInput,
  signal: AbortSignal,
  onReserved: (job: MeshJob) => void = () => undefined,
): Promise<MeshJob> {
  checkMeshInput(input);
  const image = input.image !== undefined;
  const balance = await readBalance(service, apiKey, signal);
  if (balance < estimateCredits(service, image)) throw new Error(meshJobMessages.credits);
  signal.throwIfAborted();
  const job = await context.ledger.reserveJob(service, image, input.prompt === '' ? imageJobName : input.prompt);
  onReserved(job);
  try {
    signal.throwIfAborted();
    const taskId = await submitMeshTask(service, apiKey, input, signal);
    return await context.ledger.updateJob(job.id, { taskId, status: 'running', stopped: signal.aborted });
  } catch (error) {
    await context.ledger.updateJob(job.id, { status: 'unknown', stopped: true });
    throw error;
  }
}

/** Checks a running job until it ends, is stopped, or the deadline passes; nothing is retried. */
export async function pollJob(context: MeshJobContext, job: MeshJob, apiKey: string, signal: AbortSignal, onChange: (job: MeshJob) => void): Promise<MeshJob> {
  const { ledger } = context;
  const now = context.now ?? Date.now;
  const wait = context.wait ?? pollWait;
  const deadline = now() + pollDeadlineMs;
  while (now() < deadline) {
    signal.throwIfAborted();
    const stored = (await ledger.readLedger()).jobs.find((entry) => entry.id === job.id);
    if (!stored) return job;
    if (stored.stopped) throw stoppedError();
    if (stored.taskId === undefined || stored.status !== 'running') return stored;
    const check = await readTaskStatus(stored.provider, apiKey, stored.taskId, stored.image, signal);
    signal.throwIfAborted();
    const current = await ledger.recordProgress(stored, check.progress);
    if (!current) continue;
    onChange(current);
    if (check.status === 'failed') {
      const failed = await ledger.updateJob(current.id, { status: 'failed' });
      onChange(failed);
      return failed;
    }
    if (check.status === 'success' && current.phase === 'preview') {
      const refining = await ledger.beginRefine(current.id);
      if (!refining) return (await ledger.readLedger()).jobs.find((entry) => entry.id === job.id) ?? current;
      onChange(refining);
      try {
        signal.throwIfAborted();
        const taskId = await submitRefine(apiKey, refining.previewId ?? '');
        onChange(await ledger.updateJob(refining.id, { taskId, status: 'running' }));
      } catch (error) {
        await ledger.updateJob(refining.id, { status: 'unknown', stopped: true });
        throw error;
      }
      continue;
    }
    if (check.status === 'success') {
      if (typeof check.url !== 'string') throw new Error(meshJobMessages.noGlb);
      const ready = await ledger.updateJob(current.id, { status: 'ready', progress: 100, url: check.url });
      onChange(ready);
      return ready;
    }
    await wait(signal);
  }
  throw new Error(meshJobMessages.tooLong);
}
