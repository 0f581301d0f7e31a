/**
 * The download of a finished model: only from its service's fixed download hosts, without the
 * key, within 25 MB counted while streaming.
 */
import { maxModelFileBytes } from '../scene/limits';
import { meshFetch, withTimeLimit } from './meshClient';
import { meshDownloadHosts, type MeshService } from './meshSettings';

export const downloadMessages = {
  host: 'The model download host is not supported. Download the GLB from your provider dashboard and import it.',
  failed: 'Model download failed or exceeds 25 MB. Download it from your provider dashboard.',
  tooLarge: 'Generated model exceeds the 25 MB import limit.',
} as const;

export const downloadTimeMs = 120_000;
export const generatedModelName = 'generated-model.glb';

export function checkDownloadUrl(service: MeshService, address: string): string {
  const url = new URL(address);
  const allowed =
    url.protocol === 'https:' && url.username === '' && url.password === '' && url.port === '' && meshDownloadHosts[service].includes(url.hostname);
  if (!allowed) throw new Error(downloadMessages.host);
  return url.href;
}

export async function downloadGeneratedModel(service: MeshService, address: string, signal?: AbortSignal): Promise<File> {
  const url = checkDownloadUrl(service, address);
  const response = await meshFetch(url, { credentials: 'omit', redirect: 'error', signal: withTimeLimit(downloadTimeMs, signal) });
  const declared = response.headers.get('content-length');
  if (!response.ok || (declared !== null && Number(declared) > maxModelFileBytes) || !response.body) {
    response.body?.cancel().catch(() => undefined);
    throw new Error(downloadMessages.failed);
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array<ArrayBuffer>[] = [];
  let bytes = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.byteLength;
      if (bytes > maxModelFileBytes) throw new Error(downloadMessages.tooLarge);
      chunks.push(value);
    }
  } finally {
    reader.cancel().catch(() => undefined);
    try {
      reader.releaseLock();
    } catch {
      // Releasing is housekeeping; the download's own outcome stands.
    }
  }
  return new File(chunks, generatedModelName, { type: 'model/gltf-binary' });
}
