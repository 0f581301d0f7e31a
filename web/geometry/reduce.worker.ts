/// <reference lib="webworker" />
// One reduction per worker: the page starts it, posts one `ReduceRequest` and terminates it
// after the one `ReduceReply`.
import { reduceMesh, type ReduceReply, type ReduceRequest } from './reduceMesh';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.addEventListener(
  'message',
  async (event: MessageEvent<ReduceRequest>) => {
    let reply: ReduceReply;
    try {
      reply = { mesh: await reduceMesh(event.data.mesh, event.data.ratio) };
    } catch (error) {
      reply = { error: error instanceof Error ? error.message : 'Reduction failed in this browser.' };
    }
    scope.postMessage(reply);
  },
  { once: true },
);
