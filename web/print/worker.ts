/// <reference lib="webworker" />
import { handlePrintRequest } from './printActions';
import type { PrintReply, PrintRequest } from './printInput';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.addEventListener('message', (event: MessageEvent<PrintRequest>) => {
  const post = (reply: PrintReply) => scope.postMessage(reply);
  try {
    post({ result: handlePrintRequest(event.data, (progress) => post({ progress })) });
  } catch (error) {
    post({ error: error instanceof Error ? error.message : String(error) });
  }
});
