/**
 * Both mesh services on 127.0.0.1 for tests: replies in each service's wire format (Meshy's
 * bare objects, Tripo's {code, data} envelope) played by the provider stub, and a fetch that
 * sends requests for the services' fixed API and download hosts to the stub with their paths
 * kept. Anything that would leave 127.0.0.1 fails instead of being sent.
 */
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { startProviderStub, type ProviderStub, type StubReply } from '../../platform/testing/providerStub';
import { setProviderFetch } from '../../platform/native';
import { meshApiOrigins, meshDownloadHosts, meshServices } from '../meshSettings';

export const meshyReply = (body: unknown): StubReply => ({ kind: 'http', status: 200, body: JSON.stringify(body) });
export const tripoReply = (data: unknown, code = 0): StubReply => ({ kind: 'http', status: 200, body: JSON.stringify({ code, data }) });

/** A reply for either service. */
export const serviceReply = (service: 'meshy' | 'tripo', body: unknown): StubReply => (service === 'meshy' ? meshyReply(body) : tripoReply(body));

const fixedOrigins: ReadonlySet<string> = new Set([
  ...Object.values(meshApiOrigins),
  ...meshServices.flatMap((service) => meshDownloadHosts[service].map((host) => `https://${host}`)),
]);

export interface MeshStubFetch {
  fetch: typeof fetch;
  /** The addresses asked for, before rewriting. */
  urls: string[];
}

export function meshStubFetch(stub: ProviderStub): MeshStubFetch {
  const urls: string[] = [];
  const fetchThroughStub: typeof fetch = async (input, init) => {
    const asked = new URL(input instanceof Request ? input.url : String(input));
    urls.push(asked.href);
    const target = fixedOrigins.has(asked.origin) ? new URL(asked.pathname + asked.search, stub.origin) : asked;
    if (target.hostname !== '127.0.0.1') throw new TypeError(`Failed to fetch: tests reach only 127.0.0.1, not ${target.origin}`);
    return globalThis.fetch(target, init);
  };
  return { fetch: fetchThroughStub, urls };
}

export interface MeshStubServer {
  readonly stub: ProviderStub;
  /** The addresses asked for in the current test, before rewriting. */
  readonly urls: string[];
}

/**
 * For a test file: starts the stub, routes every provider request through it, and resets its
 * script and the asked addresses before each test.
 */
export function serveMeshStub(): MeshStubServer {
  let stub: ProviderStub | undefined;
  let through: MeshStubFetch | undefined;
  beforeAll(async () => {
    stub = await startProviderStub();
    through = meshStubFetch(stub);
    setProviderFetch(through.fetch);
  });
  afterAll(() => stub?.close());
  beforeEach(() => {
    stub?.reset();
    if (through) through.urls.length = 0;
  });
  return {
    get stub() {
      if (!stub) throw new Error('The mesh stub starts before the first test.');
      return stub;
    },
    get urls() {
      return through?.urls ?? [];
    },
  };
}
