/** Sends the AI providers' requests in tests to a provider stub on 127.0.0.1. */
import { providerOrigins } from '../endpoints';
import type { ProviderStub } from '../../platform/testing/providerStub';

export interface StubFetch {
  fetch: typeof fetch;
  /** The addresses the code asked for, before rewriting. */
  urls: string[];
}

const fixedOrigins: ReadonlySet<string> = new Set(Object.values(providerOrigins));

/**
 * A fetch for tests: requests to the providers' fixed API origins, and same-origin paths like
 * "/api/openai", go to the stub with their paths kept; loopback addresses go where they say.
 * Anything that would leave 127.0.0.1 fails instead of being sent.
 */
export function stubFetch(stub: ProviderStub, upstream: typeof fetch = (input, init) => globalThis.fetch(input, init)): StubFetch {
  const urls: string[] = [];
  const fetchThroughStub: typeof fetch = async (input, init) => {
    const asked = new URL(input instanceof Request ? input.url : String(input), stub.origin);
    urls.push(asked.href);
    const target = fixedOrigins.has(asked.origin) ? new URL(asked.pathname + asked.search, stub.origin) : asked;
    if (target.hostname !== '127.0.0.1') throw new TypeError(`Failed to fetch: tests reach only 127.0.0.1, not ${target.origin}`);
    return upstream(target, init);
  };
  return { fetch: fetchThroughStub, urls };
}
