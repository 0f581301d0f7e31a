/**
 * The mesh panel's state and its actions: service selection, keys, the reference image,
 * limits, and the generate/resume, stop and add-model actions over the shared ledger.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { getKey, setKey } from '../platform/keys';
import type { ImportSettings } from '../geometry/importedMesh';
import { downloadGeneratedModel } from './download';
import { meshLedger, type GenerationLedger, type MeshJob } from './ledger';
import { pollJob, submitJob, type MeshJobContext } from './meshJobs';
import { checkMeshImage, checkMeshImageFile, meshImageMessages } from './meshImage';
import type { MeshService } from './meshSettings';

export type MeshImport = (file: File, settings: ImportSettings, signal?: AbortSignal) => Promise<unknown>;

export interface MeshReference {
  name: string;
  data: string;
}

export const meshPanelNotices = {
  keySaved: 'Key saved securely.',
  keyRemoved: 'Saved key removed.',
  limitsSaved: 'Generation limits saved.',
  ready: 'Model is ready. Add it to your project when you’re ready.',
  failed: 'The provider could not finish this model. Check its dashboard; the local reservation remains conservative.',
  saved: 'Task ID saved. You can resume checking later.',
  stopped:
    'Stopped in Pelmox. Provider work already submitted can continue and incur charges. Its task ID remains available; no new stages will start.',
  stoppedUnsubmitted: 'Stopped in Pelmox. No generation was submitted.',
} as const;

const generationFailed = 'Generation failed.';
const glbSettings: ImportSettings = { format: 'glb', unit: 'm', up: 'y' };
const context: MeshJobContext = { ledger: meshLedger };

const messageOf = (error: unknown, fallback = generationFailed) => (error instanceof Error && error.message !== '' ? error.message : fallback);

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error(meshImageMessages.read)));
    reader.onerror = () => reject(new Error(meshImageMessages.read));
    reader.readAsDataURL(file);
  });
}

export function useMeshPanel(onImport: MeshImport) {
  const [service, setService] = useState<MeshService>('meshy');
  const [apiKey, setApiKey] = useState('');
  const [prompt, setPrompt] = useState('');
  const [image, setImage] = useState<MeshReference | null>(null);
  const [polygons, setPolygons] = useState(30000);
  const [ledger, setLedger] = useState<GenerationLedger | null>(null);
  const [daily, setDaily] = useState('30');
  const [perJob, setPerJob] = useState('30');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const abortRef = useRef<AbortController | null>(null);
  const currentJob = useRef<string | null>(null);
  /** A new job that has no reservation yet: stopping it now leaves nothing at the provider. */
  const unreserved = useRef(false);
  /** Answers for an older service, or after the panel went away, are dropped. */
  const live = useRef({ service, mounted: true });
  live.current.service = service;

  useEffect(() => {
    live.current.mounted = true;
    return () => {
      live.current.mounted = false;
      abortRef.current?.abort();
    };
  }, []);

  const current = (forService: MeshService) => live.current.mounted && live.current.service === forService;

  const refresh = useCallback(async () => {
    const read = await meshLedger.readLedger();
    if (live.current.mounted) setLedger(read);
    return read;
  }, []);

  useEffect(() => {
    setApiKey('');
    getKey(service).then(
      (key) => current(service) && setApiKey(key),
      () => undefined,
    );
    meshLedger.readLedger().then(
      (read) => {
        if (!current(service)) return;
        setLedger(read);
        const limits = read.limits[service];
        setDaily(String(limits.daily === 0 ? 30 : limits.daily));
        setPerJob(String(limits.perJob === 0 ? 30 : limits.perJob));
      },
      (failure: unknown) => current(service) && setError(messageOf(failure)),
    );
  }, [service]);

  const saveKey = async () => {
    try {
      await setKey(service, apiKey);
      setNotice(apiKey === '' ? meshPanelNotices.keyRemoved : meshPanelNotices.keySaved);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const chooseImage = async (file: File) => {
    try {
      checkMeshImageFile(file);
      checkMeshImage(file.type, new Uint8Array(await file.arrayBuffer()));
      const data = await readDataUrl(file);
      setImage({ name: file.name, data });
      setError('');
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const saveLimits = async () => {
    try {
      await meshLedger.saveMeshLimits(service, Number(daily || 0), Number(perJob || 0));
      await refresh();
      setNotice(meshPanelNotices.limitsSaved);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const runMeshJob = async (resume?: MeshJob) => {
    setBusy(true);
    setError('');
    setNotice('');
    currentJob.current = resume?.id ?? null;
    unreserved.current = !resume;
    const controller = new AbortController();
    abortRef.current = controller;
    const reserved = (job: MeshJob) => {
      currentJob.current = job.id;
      unreserved.current = false;
    };
    try {
      const input = { prompt, ...(image ? { image: image.data } : {}), polygons };
      const job = resume
        ? await meshLedger.updateJob(resume.id, { stopped: false })
        : await submitJob(context, service, apiKey, input, controller.signal, reserved);
      currentJob.current = job.id;
      await refresh();
      if (controller.signal.aborted) {
        await meshLedger.updateJob(job.id, { stopped: true });
        return;
      }
      const final = await pollJob(context, job, apiKey, controller.signal, () => void refresh().catch(() => undefined));
      setNotice(final.status === 'ready' ? meshPanelNotices.ready : final.status === 'failed' ? meshPanelNotices.failed : meshPanelNotices.saved);
    } catch (failure) {
      if (!controller.signal.aborted && live.current.mounted) setError(messageOf(failure));
    } finally {
      unreserved.current = false;
      if (live.current.mounted) setBusy(false);
      if (abortRef.current === controller) abortRef.current = null;
      await refresh().catch(() => undefined);
    }
  };

  const stopMeshJob = async () => {
    const nothingSubmitted = unreserved.current;
    abortRef.current?.abort();
    try {
      if (currentJob.current !== null) await meshLedger.updateJob(currentJob.current, { stopped: true });
      setNotice(nothingSubmitted ? meshPanelNotices.stoppedUnsubmitted : meshPanelNotices.stopped);
      await refresh();
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const addGeneratedModel = async (job: MeshJob) => {
    if (job.url === undefined) return;
    setBusy(true);
    setError('');
    const controller = new AbortController();
    abortRef.current = controller;
    currentJob.current = null;
    try {
      const file = await downloadGeneratedModel(job.provider, job.url, controller.signal);
      // The studio shows the import's own notices and errors on its lines.
      await onImport(file, glbSettings, controller.signal).catch(() => undefined);
    } catch (failure) {
      if (!controller.signal.aborted && live.current.mounted) setError(messageOf(failure));
    } finally {
      if (live.current.mounted) setBusy(false);
      if (abortRef.current === controller) abortRef.current = null;
    }
  };

  return {
    service,
    setService,
    apiKey,
    setApiKey,
    prompt,
    setPrompt,
    image,
    setImage,
    polygons,
    setPolygons,
    ledger,
    daily,
    setDaily,
    perJob,
    setPerJob,
    busy,
    error,
    notice,
    saveKey,
    chooseImage,
    saveLimits,
    runMeshJob,
    stopMeshJob,
    addGeneratedModel,
  };
}
