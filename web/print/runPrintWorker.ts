import { abortError } from '../geometry/workerJob';
import type { PrintRequest, Progress } from './printInput';

export const printWorkerFailedMessage = 'Printing worker failed. Original project preserved.';
export const printTimeoutMessage = 'Printing preparation exceeded 45 seconds. Hide or simplify parts and try again.';
export const cancelledMessage = 'Cancelled';
const printLimitMs = 45_000;

export type PrintWorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener' | 'removeEventListener'>;

function startPrintWorker(): PrintWorkerLike {
  return new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' });
}

/**
 * One request in one fresh print worker: progress texts on the way, then one result or error.
 * The worker ends with the reply, the time limit, the abort or its own failure.
 */
export function runPrintWorker<Result>(
  request: PrintRequest,
  signal: AbortSignal,
  onProgress: Progress,
  start: () => PrintWorkerLike = startPrintWorker,
): Promise<Result> {
  return new Promise<Result>((resolve, reject) => {
    if (signal.aborted) {
      reject(abortError(cancelledMessage));
      return;
    }
    let worker: PrintWorkerLike;
    try {
      worker = start();
    } catch {
      reject(new Error(printWorkerFailedMessage));
      return;
    }
    let settled = false;
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal.removeEventListener('abort', onAbort);
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onFailure);
      worker.removeEventListener('messageerror', onFailure);
      worker.terminate();
      settle();
    };
    const onAbort = () => finish(() => reject(abortError(cancelledMessage)));
    const onFailure = (event: Event) => {
      event.preventDefault();
      finish(() => reject(new Error(printWorkerFailedMessage)));
    };
    const onMessage = (event: MessageEvent) => {
      if (settled) return;
      const reply: unknown = event.data;
      const fields = (typeof reply === 'object' && reply !== null ? reply : {}) as Record<string, unknown>;
      if (typeof fields.progress === 'string') {
        onProgress(fields.progress);
        return;
      }
      if (typeof fields.error === 'string') {
        const message = fields.error;
        finish(() => reject(new Error(message)));
      } else if (fields.result === undefined) {
        // A reply without a result is a broken worker, never an empty success.
        finish(() => reject(new Error(printWorkerFailedMessage)));
      } else {
        finish(() => resolve(fields.result as Result));
      }
    };
    const timer = setTimeout(() => finish(() => reject(new Error(printTimeoutMessage))), printLimitMs);
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onFailure);
    worker.addEventListener('messageerror', onFailure);
    signal.addEventListener('abort', onAbort, { once: true });
    try {
      worker.postMessage(request);
    } catch {
      finish(() => reject(new Error(printWorkerFailedMessage)));
    }
  });
}
