/// <reference lib="webworker" />
// One build per worker: the page starts it, posts one `BuildRequest` and terminates it after
// the one `BuildReply`.
import { normalizeScene } from '../scene/schema';
import { buildScene, type BuildAssets, type BuiltModel } from './build';
import { hasBooleans } from './buildBoolean';
import { unableToBuildMessage, type BuildReply, type BuildRequest } from './buildProtocol';
import { disposeTree } from './disposeTree';
import { loadManifold } from './loadManifold';
import { serializeModel } from './modelHandover';

const scope = self as unknown as DedicatedWorkerGlobalScope;
let answered = false;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : unableToBuildMessage;
}

function reply(message: BuildReply, transfer: Transferable[] = []): void {
  if (answered) return;
  answered = true;
  try {
    scope.postMessage(message, transfer);
  } catch (error) {
    // Nothing was sent (a failed post transfers nothing); the page still gets its one answer.
    scope.postMessage({ error: errorText(error) } satisfies BuildReply);
  }
}

async function build(request: Partial<BuildRequest> | undefined): Promise<void> {
  let root: BuiltModel | undefined;
  try {
    const assets: BuildAssets = request?.assets instanceof Map ? (request.assets as BuildAssets) : new Map();
    const doc = normalizeScene(request?.doc);
    // Only a document with booleans waits for the engine's WebAssembly.
    if (hasBooleans(doc.nodes)) await loadManifold();
    root = buildScene(doc, assets);
    const { model, transfer } = serializeModel(root);
    reply({ model }, transfer);
  } catch (error) {
    reply({ error: errorText(error) });
  } finally {
    if (root) disposeTree(root);
  }
}

scope.addEventListener('message', (event: MessageEvent<Partial<BuildRequest> | undefined>) => void build(event.data), { once: true });
// A request that cannot be read is answered at once instead of running into the time limit.
scope.addEventListener('messageerror', () => reply({ error: unableToBuildMessage }), { once: true });
