import { callLimits } from '../platform/callLimits';
import { stopped, type ClientRequest } from './providerCall';

export const demoImageMessage =
  'Demo uses preset models and cannot interpret images. Choose a vision-capable AI model.';

/** How an edit call is told from a generation call: the edit system prompt's first words. */
const editPromptStart = 'You edit a Pelmox scene';

type DemoModule = typeof import('./demo');

let demoModule: Promise<DemoModule> | undefined;

/** The offline demo module, loaded on first use and kept; a failed load is tried again next time. */
function loadDemo(): Promise<DemoModule> {
  demoModule ??= import('./demo').catch((error: unknown) => {
    demoModule = undefined;
    throw error;
  });
  return demoModule;
}

/** The offline demo's answer, as JSON text like a real reply, after a short delay. */
export async function demoReply({ call, system, user, signal }: ClientRequest): Promise<string> {
  const demo = await loadDemo();
  if (call.image !== undefined) throw new Error(demoImageMessage);
  await pause(callLimits.demoDelayMs, signal);
  const answer = system.startsWith(editPromptStart) ? demo.demoOperations(user) : demo.demoScene(user);
  return JSON.stringify(answer);
}

function pause(ms: number, signal: AbortSignal | undefined): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(stopped());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(stopped());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
