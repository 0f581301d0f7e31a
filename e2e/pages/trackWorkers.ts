/**
 * Replaces the page's `Worker` by a subclass that records each worker's life, so that browser
 * scenarios can see how many workers a job started, what it transferred and whether every
 * worker was terminated. Import this before any module that starts workers.
 */
export interface WorkerLog {
  url: string;
  /** Bytes of the array buffers in the transfer list of each post, measured before posting. */
  transferredBytes: number[];
  /** Whether those buffers were gone from the page after posting (transferred, not copied). */
  detached: boolean[];
  terminations: number;
}

export const workerLogs: WorkerLog[] = [];

const PageWorker = globalThis.Worker;

class TrackedWorker extends PageWorker {
  readonly log: WorkerLog;

  constructor(url: string | URL, options?: WorkerOptions) {
    super(url, options);
    this.log = { url: String(url), transferredBytes: [], detached: [], terminations: 0 };
    workerLogs.push(this.log);
  }

  override postMessage(message: unknown, transfer?: Transferable[] | StructuredSerializeOptions): void {
    const list = Array.isArray(transfer) ? transfer : (transfer?.transfer ?? []);
    const buffers = list.filter((item): item is ArrayBuffer => item instanceof ArrayBuffer);
    this.log.transferredBytes.push(buffers.reduce((sum, buffer) => sum + buffer.byteLength, 0));
    super.postMessage(message, list);
    // A transferred buffer is left detached, with no bytes.
    this.log.detached.push(buffers.every((buffer) => buffer.byteLength === 0));
  }

  override terminate(): void {
    this.log.terminations += 1;
    super.terminate();
  }
}

globalThis.Worker = TrackedWorker;
