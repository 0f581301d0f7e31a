/**
 * One background job in one fresh worker: a time limit from the worker's creation, abort by
 * signal, exactly one outcome, and the worker terminated on every path.
 */

/** What a job needs of a worker (a real `Worker`, or a stand-in under test). */
export type JobWorker = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener' | 'removeEventListener'>;

export interface WorkerJob<Result> {
  start: () => JobWorker;
  request: unknown;
  transfer?: Transferable[];
  limitMs: number;
  signal?: AbortSignal;
  /** The abort error's message. */
  abortMessage: string;
  timeoutMessage: string;
  /** For a worker that fails to load, dies, or answers with something unreadable. */
  failureMessage: string;
  /** Turns the worker's one reply into the result; throws to reject. */
  accept: (reply: unknown) => Result;
}

export function abortError(message: string): DOMException {
  return new DOMException(message, 'AbortError');
}

export function runWorkerJob<Result>(job: WorkerJob<Result>): Promise<Result> {
  return new Promise<Result>((resolve, reject) => {
    const { signal } = job;
    if (signal?.aborted) {
      reject(abortError(job.abortMessage));
      return;
    }
    let worker: JobWorker;
    try {
      worker = job.start();
    } catch {
      reject(new Error(job.failureMessage));
      return;
    }

    let settled = false;
    // Whatever comes first ends the job; anything after it (a late reply, a second event) is ignored.
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onFailure);
      worker.removeEventListener('messageerror', onFailure);
      worker.terminate();
      settle();
    };
    const onAbort = () => finish(() => reject(abortError(job.abortMessage)));
    const onFailure = (event: Event) => {
      event.preventDefault();
      finish(() => reject(new Error(job.failureMessage)));
    };
    const onMessage = (event: MessageEvent) =>
      finish(() => {
        try {
          resolve(job.accept(event.data));
        } catch (error) {
          reject(error);
        }
      });
    const timer = setTimeout(() => finish(() => reject(new Error(job.timeoutMessage))), job.limitMs);

    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onFailure);
    worker.addEventListener('messageerror', onFailure);
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      worker.postMessage(job.request, job.transfer ?? []);
    } catch {
      finish(() => reject(new Error(job.failureMessage)));
    }
  });
}
