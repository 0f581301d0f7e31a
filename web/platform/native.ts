import { markRequestFailures } from './requestError';
import { hostBridgeGlobal, nativeFlagGlobal, type HostBridge, type HostInvoke } from './hostGlobals';

function readGlobal(name: string): unknown {
  const scope = globalThis as Record<string, unknown>;
  if (name in scope) return scope[name];
  return typeof window !== 'undefined' ? (window as unknown as Record<string, unknown>)[name] : undefined;
}

/** Whether the page runs inside the desktop host; fixed when this module is evaluated. */
export const isNative: boolean = readGlobal(nativeFlagGlobal) === true;

/** The host's command bridge; only inside the desktop host. */
export function hostInvoke(): HostInvoke {
  const bridge = readGlobal(hostBridgeGlobal) as Partial<HostBridge> | undefined;
  if (typeof bridge?.invoke !== 'function') throw new Error('The desktop host bridge is not available.');
  return bridge.invoke.bind(bridge);
}

let currentFetch: typeof fetch = (input, init) => globalThis.fetch(input, init);

/**
 * The fetch every AI provider request goes through: the host's web requests on the desktop,
 * the page's fetch otherwise. Its failures are marked as request failures for `friendlyError`.
 */
export const providerFetch: typeof fetch = (input, init) => markRequestFailures(currentFetch(input, init));

/** Replaces `providerFetch` for every later call; only start-up does this. */
export function setProviderFetch(next: typeof fetch): void {
  currentFetch = next;
}
