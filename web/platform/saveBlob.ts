import { hostInvoke, isNative } from './native';

/** How long a download's object URL stays valid after the click. */
const downloadUrlLifetimeMs = 10_000;

/**
 * Saves bytes under a suggested file name: through the save dialog and a file write in the
 * desktop host (false when the user cancels), as a download in a browser (true at once).
 */
export async function saveBlob(blob: Blob, fileName: string): Promise<boolean> {
  return isNative ? saveThroughHost(blob, fileName) : startDownload(blob, fileName);
}

async function saveThroughHost(blob: Blob, fileName: string): Promise<boolean> {
  const invoke = hostInvoke();
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const path = await invoke('plugin:dialog|save', { options: { defaultPath: fileName } });
  if (typeof path !== 'string') return false;
  await invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
  return true;
}

function startDownload(blob: Blob, fileName: string): boolean {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), downloadUrlLifetimeMs);
  return true;
}
