import type { HostInvoke } from './hostGlobals';
import { encodeMultipartForm } from './multipartForm';
import { RequestError } from './requestError';

const cancelledMessage = 'Request cancelled';

/** Statuses whose responses carry no body. */
const bodylessStatuses: ReadonlySet<number> = new Set([204, 205, 304]);

/** Informational statuses are never a final answer; one arriving as such is a broken exchange. */
const isInformational = (status: number) => status >= 100 && status <= 199;

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
  rid: number;
}

function cancelled(): Error {
  return new Error(cancelledMessage);
}

/**
 * A fetch over the host's five web-request commands. The host applies the URL allow-list,
 * follows redirects and streams the body in chunks; time limits are the callers' own.
 */
export function createHostFetch(invoke: HostInvoke): typeof fetch {
  return async function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
    if (signal?.aborted) throw cancelled();

    // The standard request adds what the caller left out (a default content type, say). A form
    // is encoded first: the web view cannot read one that holds a file.
    const form = init?.body instanceof FormData ? init.body : undefined;
    const request = new Request(input, form ? { ...init, body: encodeMultipartForm(form) } : init);
    const body = new Uint8Array(await request.arrayBuffer());
    const headers: Array<[string, string]> = [...request.headers].map(([name, value]) => [name, String(value)]);
    if (signal?.aborted) throw cancelled();

    const clientConfig = encodeURIComponent(JSON.stringify({ method: request.method, url: request.url, headers }));
    const requestId = Number(await invoke('plugin:http|fetch', body, { headers: { 'client-config': clientConfig } }));

    const cancelRequest = () => {
      invoke('plugin:http|fetch_cancel', { rid: requestId }).catch(() => undefined);
    };
    signal?.addEventListener('abort', cancelRequest, { once: true });
    if (signal?.aborted) {
      cancelRequest();
      throw cancelled();
    }

    const head = (await whileNotAborted(invoke('plugin:http|fetch_send', { rid: requestId }), signal)) as ResponseHead;
    if (isInformational(head.status)) {
      invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined);
      throw new RequestError(`Failed to fetch: the server answered with the informational status ${head.status}.`);
    }
    return responseFrom(head, invoke, signal);
  };
}

/** Settles with the promise, or rejects with "Request cancelled" as soon as the signal aborts. */
function whileNotAborted<T>(promise: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(cancelled());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(cancelled());
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

function responseFrom(head: ResponseHead, invoke: HostInvoke, signal: AbortSignal | null | undefined): Response {
  let released = false;
  const releaseBody = () => {
    if (released) return;
    released = true;
    invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined);
  };

  let body: ReadableStream<Uint8Array> | null = null;
  if (bodylessStatuses.has(head.status)) {
    releaseBody();
  } else {
    let onAbort: (() => void) | undefined;
    body = new ReadableStream<Uint8Array>({
      start(controller) {
        onAbort = () => {
          releaseBody();
          controller.error(cancelled());
        };
        if (signal?.aborted) onAbort();
        else signal?.addEventListener('abort', onAbort, { once: true });
      },
      async pull(controller) {
        try {
          const reply = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
          if (released) return;
          const bytes = toBytes(reply);
          if (bytes.length === 0 || bytes[bytes.length - 1] === 1) {
            released = true;
            if (onAbort) signal?.removeEventListener('abort', onAbort);
            controller.close();
          } else {
            // Each reply is a buffer of its own: the chunk is a view of it, not a copy.
            controller.enqueue(bytes.subarray(0, -1));
          }
        } catch (error) {
          if (released) return;
          releaseBody();
          controller.error(error);
        }
      },
      cancel() {
        if (onAbort) signal?.removeEventListener('abort', onAbort);
        releaseBody();
      },
    });
  }

  return withHostHead(head, body);
}

function toBytes(reply: unknown): Uint8Array {
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  throw new Error('The host answered a body read with no bytes.');
}

/**
 * A Response carrying the host's status, final URL and headers. The platform's constructor
 * never sets `url`, so it is laid on the instance, and every clone gets it again.
 */
function withHostHead(head: ResponseHead, body: ReadableStream<Uint8Array> | null): Response {
  const response = new Response(body, { status: head.status, statusText: head.statusText, headers: head.headers });
  return withUrl(response, head.url);
}

function withUrl(response: Response, url: string): Response {
  const clone = response.clone.bind(response);
  Object.defineProperties(response, {
    url: { value: url },
    clone: { value: () => withUrl(clone(), url) },
  });
  return response;
}
