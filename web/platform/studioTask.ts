/**
 * The long-task rule of the studio: one task that changes the model or the library runs at
 * a time, and a cancelled one reports in the notice line, never in the error line.
 */
export interface TaskOptions {
  /** Gets an abort controller in `abortRef` (AI runs, opening a file, importing a model). */
  cancellable?: boolean;
  /** AI runs do nothing while a controller is still held. */
  refuseWhileAborting?: boolean;
  /** The notice of a cancelled task. */
  cancelledNotice?: string;
}

export interface TaskHost {
  /** The controls are disabled or a gizmo drag runs. */
  blocked(): boolean;
  abortRef: { current: AbortController | null };
  setBusy(busy: boolean): void;
  setError(text: string): void;
  setNotice(text: string): void;
  friendlyError(error: unknown): string;
}

/**
 * Runs `work` as the one long task; returns false when the task could not start. A failure
 * goes to the error line through `friendlyError`, a stop (the task's own signal aborted) to
 * the notice line.
 */
export async function runStudioTask(
  host: TaskHost,
  options: TaskOptions,
  work: (signal: AbortSignal | undefined) => Promise<void>,
): Promise<boolean> {
  if (host.blocked()) return false;
  if (options.refuseWhileAborting && host.abortRef.current) return false;
  const controller = options.cancellable ? new AbortController() : null;
  if (controller) host.abortRef.current = controller;
  host.setBusy(true);
  host.setError('');
  try {
    await work(controller?.signal);
  } catch (error) {
    if (controller?.signal.aborted) host.setNotice(options.cancelledNotice ?? 'Stopped');
    else host.setError(host.friendlyError(error));
  } finally {
    if (controller && host.abortRef.current === controller) host.abortRef.current = null;
    host.setBusy(false);
  }
  return true;
}
