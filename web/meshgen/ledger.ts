/**
 * The per-device record of mesh jobs and the user's credit limits. Each operation is one
 * IndexedDB transaction over a single record, so tabs of the site share one budget: a limit
 * check and its charge can never interleave with another tab's.
 */
import type { MeshService } from './meshSettings';

export const ledgerDatabaseName = 'pelmox-mesh-jobs';
export const ledgerStoreName = 'ledger';
const ledgerKey = 'state';

export interface MeshLimits {
  daily: number;
  perJob: number;
}

export type MeshJobPhase = 'preview' | 'refine' | 'model';
export type MeshJobStatus = 'submitting' | 'running' | 'unknown' | 'failed' | 'ready';

export interface MeshJob {
  id: string;
  provider: MeshService;
  name: string;
  day: string;
  reserved: number;
  phase: MeshJobPhase;
  status: MeshJobStatus;
  image: boolean;
  stopped: boolean;
  progress: number;
  createdAt: number;
  taskId?: string;
  previewId?: string;
  url?: string;
}

export interface GenerationLedger {
  jobs: MeshJob[];
  limits: Record<MeshService, MeshLimits>;
  /** Credits charged per "service:YYYY-MM-DD"; a plain object because it is stored as it is, read only with own-key checks. */
  days: Record<string, number>;
}

export const ledgerMessages = {
  storage: 'Generation requires working device storage so spending limits can be enforced.',
  persist: 'Could not persist the generation budget. No new paid request was authorized.',
  limits: 'Limits must be whole credits between 0 and 10,000.',
  perJob: 'This generation exceeds your per-model limit. Save a sufficient limit before generating.',
  full: 'Generation history is full. Export your projects and contact support before resetting storage.',
  daily: 'Daily generation limit reached. Change your limit explicitly or wait until the next UTC day.',
  missing: 'Generation record is missing.',
} as const;

export const maxLedgerJobs = 1000;
export const maxLimit = 10_000;
export const jobNameChars = 120;
export const imageJobName = 'Image model';
/** What a refine started on a later UTC day than its reservation charges to that day. */
export const lateRefineCredits = 10;

export function emptyLedger(): GenerationLedger {
  return { jobs: [], limits: { meshy: { daily: 0, perJob: 0 }, tripo: { daily: 0, perJob: 0 } }, days: Object.create(null) as Record<string, number> };
}

export function estimateCredits(service: MeshService, image: boolean): number {
  return service === 'tripo' && !image ? 20 : 30;
}

export function utcDay(time: number): string {
  return new Date(time).toISOString().slice(0, 10);
}

export function dayKey(service: MeshService, day: string): string {
  return `${service}:${day}`;
}

/** The credits charged to a service on a day (0 when none). */
export function dayTotal(ledger: GenerationLedger, service: MeshService, day: string): number {
  const key = dayKey(service, day);
  return Object.hasOwn(ledger.days, key) ? (ledger.days[key] ?? 0) : 0;
}

/** The options a fields update may set; everything else of a job is fixed at its reservation. */
export type MeshJobFields = Partial<Pick<MeshJob, 'status' | 'stopped' | 'progress' | 'taskId' | 'url'>>;

export interface LedgerOptions {
  /** Null where the platform has no IndexedDB. */
  indexedDB: IDBFactory | null;
  now?: () => number;
  newId?: () => string;
}

type Change<T> = (ledger: GenerationLedger, now: number) => T;

export class MeshLedger {
  private opening: Promise<IDBDatabase> | null = null;
  private readonly now: () => number;
  private readonly newId: () => string;

  constructor(private readonly options: LedgerOptions) {
    this.now = options.now ?? Date.now;
    this.newId = options.newId ?? (() => crypto.randomUUID());
  }

  /** The shared connection; a failed open is forgotten so the next operation tries again. */
  private open(): Promise<IDBDatabase> {
    const factory = this.options.indexedDB;
    if (!factory) return Promise.reject(new Error(ledgerMessages.storage));
    this.opening ??= new Promise<IDBDatabase>((resolve, reject) => {
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(ledgerDatabaseName, 1);
      } catch {
        reject(new Error(ledgerMessages.storage));
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore(ledgerStoreName);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(new Error(ledgerMessages.storage));
      request.onblocked = () => reject(new Error(ledgerMessages.storage));
    }).catch((error: unknown) => {
      this.opening = null;
      throw error;
    });
    return this.opening;
  }

  /** Runs one change in one transaction; a failing change aborts it and nothing is written. */
  private async update<T>(change: Change<T>, write = true): Promise<T> {
    const db = await this.open();
    return new Promise<T>((resolve, reject) => {
      let transaction: IDBTransaction;
      try {
        transaction = db.transaction(ledgerStoreName, write ? 'readwrite' : 'readonly');
      } catch {
        this.opening = null;
        reject(new Error(ledgerMessages.persist));
        return;
      }
      let outcome: { ok: true; value: T } | { ok: false; error: unknown } | undefined;
      const store = transaction.objectStore(ledgerStoreName);
      const read = store.get(ledgerKey);
      read.onsuccess = () => {
        try {
          const ledger = normaliseLedger(read.result);
          const value = change(ledger, this.now());
          if (write) store.put(ledger, ledgerKey);
          outcome = { ok: true, value };
        } catch (error) {
          outcome = { ok: false, error };
          transaction.abort();
        }
      };
      transaction.oncomplete = () => {
        if (outcome?.ok) resolve(outcome.value);
        else reject(new Error(ledgerMessages.persist));
      };
      transaction.onabort = () => reject(outcome && !outcome.ok ? outcome.error : new Error(ledgerMessages.persist));
    });
  }

  readLedger(): Promise<GenerationLedger> {
    return this.update((ledger) => ledger, false);
  }

  async saveMeshLimits(service: MeshService, daily: number, perJob: number): Promise<void> {
    if (!isLimit(daily) || !isLimit(perJob)) throw new Error(ledgerMessages.limits);
    await this.update((ledger) => {
      ledger.limits[service] = { daily, perJob };
    });
  }

  reserveJob(service: MeshService, image: boolean, name: string): Promise<MeshJob> {
    return this.update((ledger, now) => {
      const estimate = estimateCredits(service, image);
      if (estimate > ledger.limits[service].perJob) throw new Error(ledgerMessages.perJob);
      if (ledger.jobs.length >= maxLedgerJobs) throw new Error(ledgerMessages.full);
      chargeDay(ledger, service, estimate, now);
      const job: MeshJob = {
        id: this.newId(),
        provider: service,
        name: name === '' ? imageJobName : name.slice(0, jobNameChars),
        day: utcDay(now),
        reserved: estimate,
        phase: service === 'meshy' && !image ? 'preview' : 'model',
        status: 'submitting',
        image,
        stopped: false,
        progress: 0,
        createdAt: now,
      };
      ledger.jobs.unshift(job);
      return job;
    });
  }

  updateJob(id: string, fields: MeshJobFields): Promise<MeshJob> {
    return this.update((ledger) => {
      const job = findJob(ledger, id);
      if (!job) throw new Error(ledgerMessages.missing);
      // Named fields only, so parsed or caller data never brings other keys along.
      if (fields.status !== undefined) job.status = fields.status;
      if (fields.stopped !== undefined) job.stopped = fields.stopped;
      if (fields.progress !== undefined) job.progress = fields.progress;
      if (fields.taskId !== undefined) job.taskId = fields.taskId;
      if (fields.url !== undefined) job.url = fields.url;
      return job;
    });
  }

  /**
   * Moves a running, unstopped Meshy preview with a task id to its refine stage; nothing for
   * any other job. Test and change share one transaction, so of two tabs finishing the same
   * preview only one begins the refine.
   */
  beginRefine(id: string): Promise<MeshJob | undefined> {
    return this.update((ledger, now) => {
      const job = findJob(ledger, id);
      if (!job || job.phase !== 'preview' || job.status !== 'running' || job.stopped || job.taskId === undefined) return undefined;
      if (job.day !== utcDay(now)) chargeDay(ledger, job.provider, lateRefineCredits, now);
      job.previewId = job.taskId;
      delete job.taskId;
      job.phase = 'refine';
      job.status = 'submitting';
      job.progress = 0;
      return job;
    });
  }

  /**
   * Stores a check's progress only when the job is still the one that was checked: same task
   * and phase, running and not stopped. A stop or refine from another tab is never overwritten.
   */
  recordProgress(job: MeshJob, progress: number): Promise<MeshJob | undefined> {
    return this.update((ledger) => {
      const stored = findJob(ledger, job.id);
      if (!stored || stored.taskId !== job.taskId || stored.phase !== job.phase || stored.status !== 'running' || stored.stopped) return undefined;
      stored.progress = progress;
      return stored;
    });
  }
}

function isLimit(value: number): boolean {
  return Number.isInteger(value) && value >= 0 && value <= maxLimit;
}

function findJob(ledger: GenerationLedger, id: string): MeshJob | undefined {
  return ledger.jobs.find((job) => job.id === id);
}

function chargeDay(ledger: GenerationLedger, service: MeshService, credits: number, now: number): void {
  const key = dayKey(service, utcDay(now));
  const total = Object.hasOwn(ledger.days, key) ? ledger.days[key] : 0;
  if (typeof total !== 'number' || !Number.isFinite(total) || total + credits > ledger.limits[service].daily) throw new Error(ledgerMessages.daily);
  ledger.days[key] = total + credits;
}

/** The stored record, or the empty ledger when there is none; missing parts read as empty. */
function normaliseLedger(stored: unknown): GenerationLedger {
  const empty = emptyLedger();
  if (typeof stored !== 'object' || stored === null) return empty;
  const record = stored as Partial<GenerationLedger>;
  return {
    jobs: Array.isArray(record.jobs) ? record.jobs : empty.jobs,
    limits: {
      meshy: record.limits?.meshy ?? empty.limits.meshy,
      tripo: record.limits?.tripo ?? empty.limits.tripo,
    },
    days: typeof record.days === 'object' && record.days !== null ? record.days : empty.days,
  };
}

/** The page's ledger over its own IndexedDB. */
export const meshLedger = new MeshLedger({ indexedDB: typeof indexedDB === 'undefined' ? null : indexedDB });
