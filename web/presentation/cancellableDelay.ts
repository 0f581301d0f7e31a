export const exportCanceledMessage = 'Export canceled';

function canceled(): DOMException {
  return new DOMException(exportCanceledMessage, 'AbortError');
}

/** Waits `ms`; rejects with an "AbortError" at once when `signal` aborts (or has aborted already). */
export function cancellableDelay(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(canceled());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(canceled());
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

/**
 * `promise`, unless `ms` pass first (then a failure with `message`) or `signal` aborts (then its
 * "AbortError"). The timer is cleared either way.
 */
export async function settleWithin<T>(promise: Promise<T>, ms: number, signal: AbortSignal, message: string): Promise<T> {
  const timer = new AbortController();
  const expiry = cancellableDelay(ms, AbortSignal.any([signal, timer.signal])).then(() => {
    throw new Error(message);
  });
  // Once the promise wins, the cleared timer's rejection is of no interest.
  expiry.catch(() => undefined);
  try {
    return await Promise.race([promise, expiry]);
  } finally {
    timer.abort();
  }
}
