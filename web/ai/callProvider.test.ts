import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { friendlyError } from '../platform/friendlyError';
import { setProviderFetch } from '../platform/native';
import { RequestError } from '../platform/requestError';
import { EditPrompt, GenerationPrompt } from './prompts';
import { callProvider, noSceneMessage, timeoutMessage } from './callProvider';
import { notJsonMessage } from '../platform/postJson';
import type { ProviderCall } from './providerCall';
import type { ProviderId } from './providers';
import { startProviderStub, stubSceneText, type ProviderStub, type StubReply } from '../platform/testing/providerStub';
import { stubFetch, type StubFetch } from './testing/stubFetch';

type OnlineProvider = Exclude<ProviderId, 'demo'>;

/** Keys in each provider's own form, so both the user-key and the key-form redaction are exercised. */
const keys: Record<OnlineProvider, string> = {
  anthropic: 'sk-ant-api03-Ab12_cd34-EF56gh78',
  openai: 'sk-proj-Zy98_xw76-VU54ts32',
  xai: 'xai-Qr12St34Uv56Wx78Yz90',
  gemini: 'AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q',
  local: 'ollama-local-secret',
};

const png = 'data:image/png;base64,iVBORw0KGgo=';

let stub: ProviderStub;
let through: StubFetch;

beforeAll(async () => {
  stub = await startProviderStub();
});
afterAll(async () => {
  setProviderFetch((input, init) => globalThis.fetch(input, init));
  await stub.close();
});
beforeEach(() => {
  stub.reset();
  through = stubFetch(stub);
  setProviderFetch(through.fetch);
});
afterEach(() => {
  vi.useRealTimers();
});

function settingsFor(id: OnlineProvider, extra: Partial<ProviderCall> = {}): ProviderCall {
  return {
    model: `${id}-model`,
    baseUrl: id === 'local' ? `${stub.origin}/v1` : '',
    apiKey: keys[id],
    ...extra,
  };
}

function failureOf(promise: Promise<unknown>): Promise<Error> {
  return promise.then(
    () => {
      throw new Error('expected the call to fail');
    },
    (error: unknown) => error as Error,
  );
}

const onlineProviders: OnlineProvider[] = ['anthropic', 'openai', 'xai', 'gemini', 'local'];

describe('requests on the wire', () => {
  it('anthropic: Messages request with its three headers, reply text joined past thinking blocks', async () => {
    await expect(callProvider('anthropic', settingsFor('anthropic'), 'SYS', 'make a box')).resolves.toBe(stubSceneText);
    const [request] = stub.requests;
    expect(through.urls).toEqual(['https://api.anthropic.com/v1/messages']);
    expect(request?.method).toBe('POST');
    expect(request?.headers).toMatchObject({
      'content-type': 'application/json',
      'x-api-key': keys.anthropic,
      'anthropic-version': '2023-06-01',
      'anthropic-dangerous-direct-browser-access': 'true',
    });
    expect(request?.headers.authorization).toBeUndefined();
    expect(request?.json).toEqual({
      model: 'anthropic-model',
      max_tokens: 16000,
      system: 'SYS',
      messages: [{ role: 'user', content: 'make a box' }],
    });
  });

  it('openai: Responses request with bearer key, JSON format and the scene line before the user text', async () => {
    await expect(callProvider('openai', settingsFor('openai'), 'SYS', 'edit request')).resolves.toBe(stubSceneText);
    const [request] = stub.requests;
    expect(through.urls).toEqual(['https://api.openai.com/v1/responses']);
    expect(request?.headers.authorization).toBe(`Bearer ${keys.openai}`);
    expect(request?.json).toEqual({
      model: 'openai-model',
      instructions: 'SYS',
      input: [{ role: 'user', content: [{ type: 'input_text', text: 'Return the scene as JSON.\nedit request' }] }],
      text: { format: { type: 'json_object' } },
      max_output_tokens: 16000,
      store: false,
    });
  });

  it('openai through the same-origin server: no key leaves the page, same body', async () => {
    await callProvider('openai', settingsFor('openai', { apiKey: '', useServerKey: true }), 'SYS', 'box');
    const [request] = stub.requests;
    expect(request?.path).toBe('/api/openai');
    expect(request?.headers['x-pelmox-client']).toBe('1');
    expect(request?.headers.authorization).toBeUndefined();
    expect(request?.json).toMatchObject({ model: 'openai-model', instructions: 'SYS', store: false });
  });

  it.each([
    ['xai', 'https://api.x.ai/v1/chat/completions'],
    ['gemini', 'https://generativelanguage.googleapis.com/v1beta/openai/chat/completions'],
  ] as const)('%s: chat completions at its fixed base, whatever the base URL setting says', async (id, url) => {
    const tampered = settingsFor(id, { baseUrl: `${stub.origin}/collect` });
    await expect(callProvider(id, tampered, 'SYS', 'box')).resolves.toBe(stubSceneText);
    expect(through.urls).toEqual([url]);
    const [request] = stub.requests;
    expect(request?.headers.authorization).toBe(`Bearer ${keys[id]}`);
    expect(request?.json).toEqual({
      model: `${id}-model`,
      messages: [
        { role: 'system', content: 'SYS' },
        { role: 'user', content: 'box' },
      ],
      response_format: { type: 'json_object' },
    });
  });

  it('local: the settings base URL (trailing "/" dropped), no JSON format, authorization only with a key', async () => {
    await callProvider('local', settingsFor('local', { apiKey: '', baseUrl: `${stub.origin}/v1/` }), 'SYS', 'box');
    await callProvider('local', settingsFor('local'), 'SYS', 'box');
    expect(through.urls).toEqual([`${stub.origin}/v1/chat/completions`, `${stub.origin}/v1/chat/completions`]);
    const [keyless, keyed] = stub.requests;
    expect(keyless?.headers.authorization).toBeUndefined();
    expect(keyless?.json).not.toHaveProperty('response_format');
    expect(keyed?.headers.authorization).toBe(`Bearer ${keys.local}`);
  });

  it('sends the model id exactly as stored, blanks included', async () => {
    await callProvider('xai', settingsFor('xai', { model: ' grok-4 ' }), 'SYS', 'box');
    expect(stub.requests[0]?.json).toMatchObject({ model: ' grok-4 ' });
  });

  it('puts the image block first for Anthropic, the text part first for chat completions, the image last for OpenAI', async () => {
    await callProvider('anthropic', settingsFor('anthropic', { image: png }), 'SYS', 'like this');
    await callProvider('gemini', settingsFor('gemini', { image: png }), 'SYS', 'like this');
    await callProvider('openai', settingsFor('openai', { image: png }), 'SYS', 'like this');
    const [anthropic, gemini, openai] = stub.requests.map((request) => request.json as Record<string, unknown>);
    expect(anthropic?.messages).toEqual([
      {
        role: 'user',
        content: [
          { type: 'image', source: { type: 'base64', media_type: 'image/png', data: 'iVBORw0KGgo=' } },
          { type: 'text', text: 'like this' },
        ],
      },
    ]);
    expect((gemini?.messages as unknown[])[1]).toEqual({
      role: 'user',
      content: [
        { type: 'text', text: 'like this' },
        { type: 'image_url', image_url: { url: png } },
      ],
    });
    expect(openai?.input).toEqual([
      {
        role: 'user',
        content: [
          { type: 'input_text', text: 'Return the scene as JSON.\nlike this' },
          { type: 'input_image', image_url: png },
        ],
      },
    ]);
  });

  it('never follows a redirect, so the key never reaches the redirect target', async () => {
    stub.script({ kind: 'redirect', location: `${stub.origin}/elsewhere`, status: 307 });
    const failure = await failureOf(callProvider('openai', settingsFor('openai'), 'SYS', 'box'));
    expect(failure).toBeInstanceOf(RequestError);
    expect(stub.requests.map((request) => request.path)).toEqual(['/v1/responses']);
  });
});

describe('replies', () => {
  it.each([
    ['anthropic', { kind: 'truncated' }, 'The model ran out of output tokens. Try a simpler model description.'],
    ['openai', { kind: 'truncated' }, 'The model response was incomplete. Try a simpler model description.'],
    ['xai', { kind: 'truncated' }, 'The model response was cut off. Try a simpler model description.'],
    ['anthropic', { kind: 'refusal' }, 'The provider declined this request.'],
    ['openai', { kind: 'refusal' }, 'The provider declined this request.'],
    ['gemini', { kind: 'refusal' }, 'The provider declined this request.'],
    ['local', { kind: 'success', text: '  \n ' }, noSceneMessage],
    ['local', { kind: 'http', status: 200, body: 'null' }, noSceneMessage],
    ['local', { kind: 'http', status: 200, body: '<html>Not here</html>' }, notJsonMessage],
    ['openai', { kind: 'http', status: 200, body: '{"output":[{"type":"reasoning"}]}' }, noSceneMessage],
  ] satisfies Array<[OnlineProvider, StubReply, string]>)('%s %o fails with its sentence', async (id, reply, message) => {
    stub.script(reply);
    const failure = await failureOf(callProvider(id, settingsFor(id), 'SYS', 'box'));
    expect(failure.message).toBe(message);
    expect(failure).not.toBeInstanceOf(RequestError);
  });

  it('answers the reply text untrimmed', async () => {
    stub.script({ kind: 'success', text: '\n{"nodes":[]}\n' });
    await expect(callProvider('xai', settingsFor('xai'), 'SYS', 'box')).resolves.toBe('\n{"nodes":[]}\n');
  });

  const errorBodies: Array<[string, number, string, string, string]> = [
    [
      'anthropic error object',
      401,
      'Unauthorized',
      '{"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}',
      '401 Unauthorized: invalid x-api-key',
    ],
    ['own message', 500, 'Internal Server Error', '{"message":"overloaded"}', '500 Internal Server Error: overloaded'],
    [
      'Gemini error list',
      400,
      'Bad Request',
      '[{"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}}]',
      '400 Bad Request: API key not valid.',
    ],
    [
      'xAI string error',
      400,
      'Bad Request',
      '{"code":"Client specified an invalid argument","error":"Incorrect API key provided"}',
      '400 Bad Request: Incorrect API key provided',
    ],
    ['null body', 502, 'Bad Gateway', 'null', '502 Bad Gateway: null'],
    ['bare JSON string', 403, 'Forbidden', '"Access denied"', '403 Forbidden: Access denied'],
    ['plain text', 503, 'Service Unavailable', '<html>busy</html>', '503 Service Unavailable: <html>busy</html>'],
    [
      'error object without message',
      429,
      'Too Many Requests',
      '{"error":{"type":"rate_limit"}}',
      '429 Too Many Requests: {"error":{"type":"rate_limit"}}',
    ],
  ];

  it.each(errorBodies)('failure status with %s', async (_case, status, statusText, body, message) => {
    stub.script({ kind: 'http', status, statusText, body });
    const failure = await failureOf(callProvider('gemini', settingsFor('gemini'), 'SYS', 'box'));
    expect(failure.message).toBe(message);
    // A provider's "Gateway Timeout" or "NetworkError" words must not be mistaken for our own time-out or transport failure.
    expect(failure).not.toBeInstanceOf(RequestError);
  });

  it('redacts before cutting the excerpt, so no part of a key survives at the cut', async () => {
    const key = 'plainSECRETkey0123456789';
    const quoted = `${'x'.repeat(395)}${key} and more`;
    stub.script({ kind: 'http', status: 401, statusText: 'Unauthorized', body: JSON.stringify({ error: { message: quoted } }) });
    const failure = await failureOf(callProvider('local', settingsFor('local', { apiKey: key }), 'SYS', 'box'));
    expect(failure.message).toBe(`401 Unauthorized: ${'x'.repeat(395)}[reda`);
    expect(failure.message).not.toContain('plain');
  });

  it('stops reading an endless reply as soon as it passes the size limit, also on a failure status', async () => {
    stub.script({ kind: 'oversize' }, { kind: 'oversize', status: 500 });
    for (const id of ['anthropic', 'local'] as const) {
      const failure = await failureOf(callProvider(id, settingsFor(id), 'SYS', 'box'));
      expect(failure.message).toBe('Provider response exceeds the size limit');
    }
    await vi.waitFor(() => expect(stub.streams.every((record) => record.clientClosed)).toBe(true));
    for (const record of stub.streams) expect(record.bytesWritten).toBeLessThan(16 * 1024 * 1024);
  });
});

/** Every run of six characters of a key: no failure may hold even a piece of it. */
const keyPieces = (key: string) => Array.from({ length: key.length - 5 }, (_, start) => key.slice(start, start + 6));

describe('keys never appear in failures', () => {
  const failingReplies: Array<[string, (key: string) => StubReply]> = [
    [
      '401 quoting the key',
      (key) => ({
        kind: 'http',
        status: 401,
        statusText: 'Unauthorized',
        body: JSON.stringify({ error: { message: `Incorrect API key provided: ${key}.` } }),
      }),
    ],
    ['status text quoting the key', (key) => ({ kind: 'http', status: 400, statusText: `Bad key ${key}`, body: '' })],
    ['success body that is no JSON', (key) => ({ kind: 'http', status: 200, body: `{"echo": "${key}"` })],
    // A JSON parser's message quotes the body's first characters: a piece of the key no redaction would find.
    ['success body that starts with the key', (key) => ({ kind: 'http', status: 200, body: `${key} is not a model` })],
    ['oversize', () => ({ kind: 'oversize', chars: 2_100_000 })],
    ['refusal', () => ({ kind: 'refusal' })],
    ['truncated', () => ({ kind: 'truncated' })],
    ['redirect', (key) => ({ kind: 'redirect', location: `/next?key=${key}` })],
  ];

  it.each(onlineProviders.flatMap((id) => failingReplies.map(([name, reply]) => [id, name, reply] as const)))(
    '%s, %s',
    async (id, _name, reply) => {
      const key = keys[id];
      stub.script(reply(key));
      const failure = await failureOf(callProvider(id, settingsFor(id), 'SYS', 'box'));
      for (const text of [failure.message, friendlyError(failure)]) {
        expect(keyPieces(key).filter((piece) => text.includes(piece))).toEqual([]);
      }
    },
  );

  it('redacts a transport failure that quotes the key, keeping it a request failure with its name', async () => {
    setProviderFetch(async () => {
      throw new TypeError(`Failed to fetch: header x-api-key ${keys.anthropic} rejected`);
    });
    const failure = await failureOf(callProvider('anthropic', settingsFor('anthropic'), 'SYS', 'box'));
    expect(failure).toBeInstanceOf(RequestError);
    expect(failure.name).toBe('TypeError');
    expect(failure.message).toBe('Failed to fetch: header x-api-key [redacted] rejected');
    expect(failure.cause).toBeUndefined();
  });
});

describe('guards before any request', () => {
  const generate = (call: Partial<ProviderCall>, user = 'box', signal?: AbortSignal) =>
    callProvider('openai', settingsFor('openai', call), 'SYS', user, signal);

  it.each([
    ['a blank model', () => generate({ model: '  ' }), 'Choose a model first.'],
    ['a user text one over the limit', () => generate({}, 'x'.repeat(1_000_001)), 'The prompt and scene are too large.'],
    ['a GIF image', () => generate({ image: 'data:image/gif;base64,R0lGOD==' }), 'Use a PNG, JPEG, or WebP image under 4 MB.'],
    ['a line break in the base64 part', () => generate({ image: 'data:image/png;base64,iVBO\nRw0K' }), 'Use a PNG, JPEG, or WebP image under 4 MB.'],
    ['an oversized image', () => generate({ image: `data:image/png;base64,${'A'.repeat(6_000_000)}` }), 'Use a PNG, JPEG, or WebP image under 4 MB.'],
    ['an unknown provider', () => callProvider('mistral', settingsFor('openai'), 'SYS', 'box'), 'Unknown provider'],
    [
      'a local URL with an empty query',
      () => callProvider('local', settingsFor('local', { baseUrl: `${stub.origin}/v1?` }), 'SYS', 'box'),
      'Use an HTTP(S) server URL without credentials, query, or fragment.',
    ],
  ])('%s', async (_case, run, message) => {
    await expect(run()).rejects.toThrow(message);
    expect(stub.requests).toEqual([]);
  });

  it('stops at once when the signal is already aborted', async () => {
    const controller = new AbortController();
    controller.abort();
    const failure = await failureOf(generate({}, 'box', controller.signal));
    expect([failure.name, failure.message]).toEqual(['AbortError', 'Stopped']);
    expect(stub.requests).toEqual([]);
  });

  it('accepts a user text of exactly the limit', async () => {
    await expect(generate({}, 'x'.repeat(1_000_000))).resolves.toBe(stubSceneText);
  });
});

describe('stop and time limit', () => {
  it('a stop during the request ends the call with the transport cancellation', async () => {
    stub.script({ kind: 'slow', delayMs: 60_000, reply: { kind: 'success', text: stubSceneText } });
    const controller = new AbortController();
    const call = failureOf(callProvider('xai', settingsFor('xai'), 'SYS', 'box', controller.signal));
    await vi.waitFor(() => expect(stub.requests).toHaveLength(1));
    controller.abort();
    const failure = await call;
    expect(failure.name).toBe('AbortError');
    expect(failure.message).not.toContain(keys.xai);
    expect(controller.signal.aborted).toBe(true);
  });

  it('fails with the time-out after three minutes, even when the transport ignores the abort', async () => {
    vi.useFakeTimers();
    setProviderFetch(() => new Promise<Response>(() => undefined));
    const call = failureOf(callProvider('anthropic', settingsFor('anthropic'), 'SYS', 'box'));
    await vi.advanceTimersByTimeAsync(179_999);
    await vi.advanceTimersByTimeAsync(1);
    const failure = await call;
    expect(failure).toBeInstanceOf(RequestError);
    expect(failure.message).toBe(timeoutMessage);
    expect(friendlyError(failure)).toBe('The provider timed out after three minutes. Try a simpler request.');
  });

  it('a reply that arrives as the time runs out still fails with the time-out', async () => {
    vi.useFakeTimers();
    setProviderFetch(async (_input, init) => {
      await new Promise((resolve) => setTimeout(resolve, 180_000));
      expect(init?.signal?.aborted).toBe(true);
      return new Response(JSON.stringify({ choices: [{ message: { content: stubSceneText } }] }));
    });
    const call = failureOf(callProvider('xai', settingsFor('xai'), 'SYS', 'box'));
    await vi.advanceTimersByTimeAsync(180_000);
    expect((await call).message).toBe(timeoutMessage);
  });
});

describe('offline demo', () => {
  const demo = (system: string, user: string, extra: Partial<ProviderCall> = {}, signal?: AbortSignal) =>
    callProvider('demo', { model: 'demo', baseUrl: '', apiKey: '', ...extra }, system, user, signal);

  it('answers a scene for a generation and an edit proposal for the edit prompt, without any request', async () => {
    const scene = JSON.parse(await demo(GenerationPrompt, 'a desk light')) as { name: string };
    expect(scene.name).toBe('Desk lamp');
    const request = {
      scene: { version: 2, units: 'm', nodes: [{ id: 'a', type: 'box' }] },
      scopeIds: ['a'],
      preservePlacement: true,
      allowStructure: false,
      request: 'make it blue',
    };
    const proposal: unknown = JSON.parse(await demo(EditPrompt, JSON.stringify(request)));
    expect(proposal).toEqual({ version: 1, operations: [{ op: 'update', id: 'a', changes: { material: { color: '#4389df' } } }] });
    expect(stub.requests).toEqual([]);
  });

  it('refuses an image before waiting, and stops at once during the wait', async () => {
    // On a frozen clock the demo's wait can end only through the abort.
    vi.useFakeTimers();
    await expect(demo(GenerationPrompt, 'rocket', { image: png })).rejects.toThrow(
      'Demo uses preset models and cannot interpret images. Choose a vision-capable AI model.',
    );
    const controller = new AbortController();
    const call = failureOf(demo(GenerationPrompt, 'rocket', {}, controller.signal));
    await vi.advanceTimersByTimeAsync(20);
    controller.abort();
    const failure = await call;
    expect([failure.name, failure.message]).toEqual(['AbortError', 'Stopped']);
  });
});
