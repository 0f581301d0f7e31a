/// <reference lib="webworker" />
// One import per worker: the page starts it, posts one `ImportRequest` and terminates it after
// the one `ImportReply`.
import { importFile } from './importFile';
import type { ImportReply, ImportRequest } from './importedMesh';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.addEventListener(
  'message',
  async (event: MessageEvent<ImportRequest>) => {
    let reply: ImportReply;
    try {
      reply = { mesh: await importFile(event.data.buffer, event.data.settings) };
    } catch (error) {
      reply = { error: error instanceof Error ? error.message : 'Model import failed. Try a smaller, static mesh.' };
    }
    scope.postMessage(reply);
  },
  { once: true },
);
