import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostArgs, HostCallOptions } from './hostGlobals';
import { createHostFetch } from './hostFetch';
import { friendlyError } from './friendlyError';
import { RequestError } from './requestError';

interface Call {
  command: string;
  args: HostArgs | undefined;
  options: HostCallOptions | undefined;
}

/** A scripted host: answers each command from the script and records every call. */
function scriptedHost(script: Record<string, (args: HostArgs | undefined) => unknown>) {
  const calls: Call[] = [];
  const invoke = async (command: string, args?: HostArgs, options?: HostCallOptions) => {
    calls.push({ command, args, options });
    const answer = script[command];
    if (!answer) throw new Error(`Command ${command} not found`);
    return answer(args);
  };
  return { calls, fetch: createHostFetch(invoke) };
}

const head = (status: number) => ({
  status,
  statusText: status === 204 ? 'No Content' : 'OK',
  url: 'https://api.example.test/v1/final',
  headers: [['content-type', 'application/json']],
  rid: 9,
});

function chunk(text: string, flag = 0): ArrayBuffer {
  const bytes = new TextEncoder().encode(text);
  const out = new Uint8Array(bytes.length + 1);
  out.set(bytes);
  out[bytes.length] = flag;
  return out.buffer;
}

describe('host fetch', () => {
  it('sends the request description and body, then streams the body chunk by chunk', async () => {
    const chunks = [chunk('{"a":'), chunk('1}'), chunk('', 1)];
    const host = scriptedHost({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => head(200),
      'plugin:http|fetch_read_body': () => chunks.shift(),
    });
    const response = await host.fetch('https://api.example.test/v1/messages', {
      method: 'POST',
      headers: { 'x-api-key': 'k' },
      body: '{"q":1}',
    });
    expect(response.status).toBe(200);
    expect(response.url).toBe('https://api.example.test/v1/final');
    expect(response.headers.get('content-type')).toBe('application/json');
    expect(response.clone().url).toBe('https://api.example.test/v1/final');
    await expect(response.json()).resolves.toEqual({ a: 1 });

    const [start, send] = host.calls;
    expect(new TextDecoder().decode(start?.args as Uint8Array)).toBe('{"q":1}');
    const config = JSON.parse(decodeURIComponent(start?.options?.headers?.['client-config'] ?? ''));
    expect(config).toEqual({
      method: 'POST',
      url: 'https://api.example.test/v1/messages',
      headers: [
        ['content-type', 'text/plain;charset=UTF-8'],
        ['x-api-key', 'k'],
      ],
    });
    expect(send).toMatchObject({ command: 'plugin:http|fetch_send', args: { rid: 5 } });
    expect(host.calls.filter((call) => call.command === 'plugin:http|fetch_cancel_body')).toHaveLength(0);
  });

  it.each([204, 205, 304])('gives status %i a null body and releases the body id at once', async (status) => {
    const host = scriptedHost({
      'plugin:http|fetch': () => 1,
      'plugin:http|fetch_send': () => head(status),
      'plugin:http|fetch_cancel_body': () => null,
    });
    const response = await host.fetch('https://api.example.test/');
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
    expect(host.calls.at(-1)).toMatchObject({ command: 'plugin:http|fetch_cancel_body', args: { rid: 9 } });
  });

  it.each([101, 103])('treats a final status %i as a network failure and releases the body', async (status) => {
    const host = scriptedHost({
      'plugin:http|fetch': () => 1,
      'plugin:http|fetch_send': () => head(status),
      'plugin:http|fetch_cancel_body': () => null,
    });
    const failure = await host.fetch('https://api.example.test/').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(RequestError);
    expect(friendlyError(failure)).toMatch(/^Could not reach the provider\./);
    expect(host.calls.at(-1)).toMatchObject({ command: 'plugin:http|fetch_cancel_body', args: { rid: 9 } });
  });

  it('refuses an already aborted signal without calling the host', async () => {
    const host = scriptedHost({});
    const controller = new AbortController();
    controller.abort();
    await expect(host.fetch('https://api.example.test/', { signal: controller.signal })).rejects.toThrow(
      'Request cancelled',
    );
    expect(host.calls).toHaveLength(0);
  });

  it('cancels the request when aborted while waiting for the response head', async () => {
    const controller = new AbortController();
    const host = scriptedHost({
      'plugin:http|fetch': () => 3,
      'plugin:http|fetch_send': () => new Promise(() => undefined),
      'plugin:http|fetch_cancel': () => null,
    });
    const pending = host.fetch('https://api.example.test/', { signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort();
    await expect(pending).rejects.toThrow('Request cancelled');
    expect(host.calls.map((call) => call.command)).toContain('plugin:http|fetch_cancel');
  });

  it('errors the body with "Request cancelled" on abort and releases it once', async () => {
    const controller = new AbortController();
    const host = scriptedHost({
      'plugin:http|fetch': () => 3,
      'plugin:http|fetch_send': () => head(200),
      'plugin:http|fetch_read_body': () => chunk('part'),
      'plugin:http|fetch_cancel': () => null,
      'plugin:http|fetch_cancel_body': () => null,
    });
    const response = await host.fetch('https://api.example.test/', { signal: controller.signal });
    const reader = response.body!.getReader();
    await reader.read();
    controller.abort();
    await expect(reader.read()).rejects.toThrow('Request cancelled');
    expect(host.calls.filter((call) => call.command === 'plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  it('passes the host refusal through as the rejection', async () => {
    const host = scriptedHost({
      'plugin:http|fetch': () => {
        throw new Error('url not allowed on the configured scope: https://evil.test/');
      },
    });
    await expect(host.fetch('https://evil.test/')).rejects.toThrow('url not allowed on the configured scope');
  });

  it('errors the stream and releases the body when a read fails', async () => {
    const host = scriptedHost({
      'plugin:http|fetch': () => 3,
      'plugin:http|fetch_send': () => head(200),
      'plugin:http|fetch_read_body': () => {
        throw new Error('connection reset');
      },
      'plugin:http|fetch_cancel_body': () => null,
    });
    const response = await host.fetch('https://api.example.test/');
    await expect(response.text()).rejects.toThrow('connection reset');
    expect(host.calls.filter((call) => call.command === 'plugin:http|fetch_cancel_body')).toHaveLength(1);
  });
});

/**
 * Requests and responses as the desktop's web view reads their bodies: a form that holds a
 * file fails with "Unable to read form data blob"; every other body reads as in Node.
 */
const holdsFile = (body: unknown) => body instanceof FormData && [...body.values()].some((value) => typeof value !== 'string');
const unreadableBodies = new WeakSet<Body>();

class WebViewRequest extends Request {
  constructor(input: RequestInfo | URL, init?: RequestInit) {
    super(input, init);
    if (holdsFile(init?.body)) unreadableBodies.add(this);
  }
}

class WebViewResponse extends Response {
  constructor(body?: BodyInit | null, init?: ResponseInit) {
    super(body, init);
    if (holdsFile(body)) unreadableBodies.add(this);
  }
}

for (const prototype of [WebViewRequest.prototype, WebViewResponse.prototype]) {
  for (const read of ['arrayBuffer', 'blob', 'text'] as const) {
    const standardRead: (this: Body) => Promise<unknown> = prototype[read];
    Object.defineProperty(prototype, read, {
      value(this: Body) {
        if (unreadableBodies.has(this)) return Promise.reject(new DOMException('Unable to read form data blob', 'InvalidStateError'));
        return standardRead.call(this);
      },
    });
  }
}

/** The standard fetch's own request, which the host fetch must match (Node's follows the standard). */
const StandardRequest = Request;

interface SentRequest {
  body: string;
  headers: Array<[string, string]>;
}

const uploadUrl = 'https://api.example.test/v3/files';

/** What the host fetch hands the host for one POST: its body bytes (as Latin-1 text) and headers. */
async function sentToTheHost(body: BodyInit, headers: HeadersInit): Promise<SentRequest> {
  const host = scriptedHost({
    'plugin:http|fetch': () => 1,
    'plugin:http|fetch_send': () => head(204),
    'plugin:http|fetch_cancel_body': () => null,
  });
  await host.fetch(uploadUrl, { method: 'POST', body, headers });
  const [start] = host.calls;
  const config = JSON.parse(decodeURIComponent(start?.options?.headers?.['client-config'] ?? '')) as { headers: Array<[string, string]> };
  return { body: Buffer.from(start?.args as Uint8Array).toString('latin1'), headers: config.headers };
}

async function sentByTheStandardFetch(body: BodyInit, headers: HeadersInit): Promise<SentRequest> {
  const request = new StandardRequest(uploadUrl, { method: 'POST', body, headers });
  return { body: Buffer.from(await request.arrayBuffer()).toString('latin1'), headers: [...request.headers] };
}

/** A multipart body's boundary, read from its first line, replaced everywhere by "BOUNDARY". */
function withBoundaryNamed({ body, headers }: SentRequest): SentRequest {
  const boundary = /^--(.+?)(?:--)?\r\n/.exec(body)?.[1];
  if (!boundary) throw new Error(`no multipart boundary opens ${JSON.stringify(body.slice(0, 40))}`);
  const named = (text: string) => text.split(boundary).join('BOUNDARY');
  return { body: named(body), headers: headers.map(([name, value]) => [name, named(value)]) };
}

const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0xff, 0x0a, 0x22]);

function form(...entries: Array<[string, string | Blob] | [string, Blob, string]>): FormData {
  const made = new FormData();
  for (const [name, value, fileName] of entries) {
    if (typeof value === 'string') made.append(name, value);
    else if (fileName === undefined) made.append(name, value);
    else made.append(name, value, fileName);
  }
  return made;
}

const bodyKinds: Array<[string, () => BodyInit, HeadersInit?]> = [
  ['a form with a text field and a PNG file part', () => form(['prompt', 'a small owl'], ['file', new Blob([png], { type: 'image/png' }), 'reference.png'])],
  ['a form with Blobs given no file name, typed and untyped', () => form(['data', new Blob(['{"a":1}'], { type: 'application/json' })], ['raw', new Blob([png])])],
  ['a form with a File under its own name', () => form(['file', new File([png], 'photo.jpg', { type: 'image/jpeg' })])],
  [
    'a form whose names, values and file names hold quotes, line breaks and non-ASCII',
    () =>
      form(
        ['a"b\r\nc\rd\ne', 'one\ntwo\rthree\r\nfour\n'],
        ['größe ✓', '日本 ✓'],
        ['file', new Blob([png], { type: 'image/png' }), 're"port\r\n\rx\n-é.png'],
      ),
  ],
  ['a form of text fields only', () => form(['a', 'b'], ['c', 'd\ne'])],
  ['an empty form', () => new FormData()],
  [
    "a form under the caller's own content type",
    () => form(['file', new Blob([png], { type: 'image/png' }), 'reference.png']),
    { 'Content-Type': 'multipart/form-data; boundary=chosen-by-the-caller' },
  ],
  ['a Blob with a type', () => new Blob([png], { type: 'image/png' })],
  ['a Blob without a type', () => new Blob([png])],
  ['bytes in a Uint8Array', () => png.slice()],
  ['bytes in an ArrayBuffer', () => png.slice().buffer],
  ['text', () => 'plain ✓ text\n'],
  ["JSON text under the caller's content type", () => '{"prompt":"owl"}', { 'Content-Type': 'application/json', Authorization: 'Bearer k' }],
];

describe('host fetch request bodies, in the desktop web view', () => {
  beforeEach(() => {
    vi.stubGlobal('Request', WebViewRequest);
    vi.stubGlobal('Response', WebViewResponse);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each(bodyKinds)('sends %s as the standard fetch does', async (_kind, body, headers = {}) => {
    const isForm = body() instanceof FormData;
    const named = isForm ? withBoundaryNamed : (sent: SentRequest) => sent;
    const sent = named(await sentToTheHost(body(), headers));
    expect(sent).toEqual(named(await sentByTheStandardFetch(body(), headers)));
  });

  it('gives every form a boundary of its own', async () => {
    const upload = form(['file', new Blob([png], { type: 'image/png' }), 'reference.png']);
    const contentTypes = await Promise.all([1, 2].map(async () => (await sentToTheHost(upload, {})).headers[0]?.[1]));
    expect(contentTypes[0]).toMatch(/^multipart\/form-data; boundary=\S{30,70}$/);
    expect(contentTypes[1]).not.toBe(contentTypes[0]);
  });
});
