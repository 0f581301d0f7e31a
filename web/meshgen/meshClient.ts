/**
 * The client side of both mesh services' web interfaces. Every request is sent once: a failure
 * is reported and the caller decides, because a repeated submission could be charged twice.
 */
import { ownField } from '../platform/json';
import { oversizeMessage, parseReply, readBoundedText } from '../platform/postJson';
import { providerFetch } from '../platform/native';
import { checkMeshInput, type MeshInput } from './meshInput';
import { meshApiBase, meshModelId, type MeshService } from './meshSettings';

export const meshClientMessages = {
  key: 'Enter a valid provider API key.',
  oversize: 'Provider response exceeded the safety limit.',
  tripoRejected: 'Tripo rejected the request. Check its dashboard for details.',
  taskId: 'Provider returned an invalid task ID. Check its dashboard before retrying.',
  uploadToken: 'Tripo image upload did not return a valid token.',
  balance: 'Could not verify available API credits.',
  notJson: 'Provider returned a reply that is not JSON. Check its dashboard before retrying.',
} as const;

export function httpFailureMessage(status: number): string {
  return `Provider request failed (${status}). Check your key, API credits, and provider dashboard. Paid submissions are never retried automatically.`;
}

export const meshRequestTimeMs = 60_000;
export const meshReplyChars = 1_000_000;

export interface MeshTaskStatus {
  id: string;
  status: 'success' | 'failed' | 'waiting';
  progress: number;
  /** The finished GLB's address as the service gives it; not checked here. */
  url?: unknown;
}

/**
 * The host's web requests on the desktop (so the host's allow-list applies), the page's
 * fetch in a browser: the same transport as the AI providers'.
 */
export const meshFetch: typeof fetch = (input, init) => providerFetch(input, init);

/** The caller's signal, if any, together with a time limit over the whole exchange. */
export function withTimeLimit(ms: number, signal?: AbortSignal): AbortSignal {
  const limit = AbortSignal.timeout(ms);
  return signal ? AbortSignal.any([limit, signal]) : limit;
}

type MeshBody = FormData | Record<string, unknown> | undefined;

export async function meshRequest(service: MeshService, apiKey: string, path: string, body: MeshBody, signal?: AbortSignal): Promise<unknown> {
  const key = apiKey.trim();
  if (key === '' || /[\r\n]/.test(apiKey)) throw new Error(meshClientMessages.key);
  const headers: Array<[string, string]> = [['Authorization', `Bearer ${key}`]];
  const isForm = body instanceof FormData;
  if (body !== undefined && !isForm) headers.push(['Content-Type', 'application/json']);
  const response = await meshFetch(meshApiBase[service] + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers,
    body: body === undefined ? undefined : isForm ? body : JSON.stringify(body),
    credentials: 'omit',
    redirect: 'error',
    signal: withTimeLimit(meshRequestTimeMs, signal),
  });
  if (!response.ok) {
    response.body?.cancel().catch(() => undefined);
    throw new Error(httpFailureMessage(response.status));
  }
  const text = await readBoundedText(response, meshReplyChars).catch((error: unknown) => {
    throw error instanceof Error && error.message === oversizeMessage ? new Error(meshClientMessages.oversize) : error;
  });
  const reply = parseReply(text, meshClientMessages.notJson);
  if (service === 'meshy') return reply;
  if (ownField(reply, 'code') !== 0) throw new Error(meshClientMessages.tripoRejected);
  return ownField(reply, 'data');
}

const taskIdPattern = /^[a-zA-Z0-9_-]{8,120}$/;

export function checkTaskId(value: unknown): string {
  if (typeof value !== 'string' || !taskIdPattern.test(value)) throw new Error(meshClientMessages.taskId);
  return value;
}

const balancePath: Readonly<Record<MeshService, string>> = { meshy: '/v1/balance', tripo: '/account/balance' };

export async function readBalance(service: MeshService, apiKey: string, signal?: AbortSignal): Promise<number> {
  const balance = ownField(await meshRequest(service, apiKey, balancePath[service], undefined, signal), 'balance');
  if (typeof balance !== 'number' || !Number.isFinite(balance) || balance < 0) throw new Error(meshClientMessages.balance);
  return balance;
}

const meshyTextPath = '/v2/text-to-3d';
const meshyImagePath = '/v1/image-to-3d';

function meshyGeometry(polygons: number): Record<string, unknown> {
  return {
    ai_model: meshModelId.meshy,
    should_remesh: true,
    topology: 'triangle',
    target_polycount: polygons,
    geometry_resolution: 'standard',
    target_formats: ['glb'],
  };
}

function tripoTask(polygons: number): Record<string, unknown> {
  return {
    model: meshModelId.tripo,
    texture: true,
    pbr: true,
    texture_quality: 'standard',
    texture_version: 'v3.0-20250812',
    geometry_quality: 'standard',
    face_limit: polygons,
  };
}

/**
 * Submits the first stage. The requests carry only their time limit, not the caller's signal:
 * a submission that has been sent is let finish so that its task id is not lost.
 */
export async function submitMeshTask(service: MeshService, apiKey: string, input: MeshInput, signal?: AbortSignal): Promise<string> {
  checkMeshInput(input);
  if (service === 'meshy') {
    const reply = input.image
      ? await meshRequest(service, apiKey, meshyImagePath, {
          ...meshyGeometry(input.polygons),
          image_url: input.image,
          should_texture: true,
          enable_pbr: true,
          texture_model: 'meshy-7',
          texture_resolution: '2k',
        })
      : await meshRequest(service, apiKey, meshyTextPath, { ...meshyGeometry(input.polygons), mode: 'preview', prompt: input.prompt });
    return checkTaskId(ownField(reply, 'result'));
  }
  let task: Record<string, unknown>;
  if (input.image) {
    const token = await uploadTripoImage(apiKey, input.image);
    signal?.throwIfAborted();
    task = { ...tripoTask(input.polygons), input: token };
  } else {
    task = { ...tripoTask(input.polygons), prompt: input.prompt };
  }
  const path = input.image ? '/generation/image-to-model' : '/generation/text-to-model';
  return checkTaskId(ownField(await meshRequest(service, apiKey, path, task), 'task_id'));
}

const fileTokenPattern = /^file_[a-zA-Z0-9_-]+$/;

async function uploadTripoImage(apiKey: string, dataUrl: string): Promise<string> {
  const comma = dataUrl.indexOf(',');
  const png = dataUrl.slice(0, comma).includes('png');
  const type = png ? 'image/png' : 'image/jpeg';
  const bytes = Uint8Array.from(atob(dataUrl.slice(comma + 1)), (char) => char.charCodeAt(0));
  const form = new FormData();
  form.append('file', new Blob([bytes], { type }), png ? 'reference.png' : 'reference.jpg');
  const token = ownField(await meshRequest('tripo', apiKey, '/files', form), 'file_token');
  if (typeof token !== 'string' || !fileTokenPattern.test(token)) throw new Error(meshClientMessages.uploadToken);
  return token;
}

/** Starts Meshy's texturing stage of a finished preview; sent once, let finish like any submission. */
export async function submitRefine(apiKey: string, previewId: string): Promise<string> {
  const reply = await meshRequest('meshy', apiKey, meshyTextPath, {
    mode: 'refine',
    preview_task_id: checkTaskId(previewId),
    ai_model: 'meshy-7',
    texture_resolution: '2k',
    enable_pbr: true,
    target_formats: ['glb'],
  });
  return checkTaskId(ownField(reply, 'result'));
}

const successStates: ReadonlySet<string> = new Set(['succeeded', 'success']);
const failedStates: ReadonlySet<string> = new Set(['failed', 'canceled', 'cancelled', 'expired', 'banned']);

export async function readTaskStatus(service: MeshService, apiKey: string, taskId: string, image: boolean, signal?: AbortSignal): Promise<MeshTaskStatus> {
  const id = checkTaskId(taskId);
  const path = service === 'tripo' ? `/tasks/${id}` : `${image ? meshyImagePath : meshyTextPath}/${id}`;
  const reply = await meshRequest(service, apiKey, path, undefined, signal);
  const state = String(ownField(reply, 'status') ?? '').toLowerCase();
  const progress = ownField(reply, 'progress');
  const url = service === 'meshy' ? ownField(ownField(reply, 'model_urls'), 'glb') : ownField(ownField(reply, 'output'), 'model_url');
  return {
    id,
    status: successStates.has(state) ? 'success' : failedStates.has(state) ? 'failed' : 'waiting',
    progress: typeof progress === 'number' && Number.isFinite(progress) ? Math.min(100, Math.max(0, progress)) : 0,
    url,
  };
}
