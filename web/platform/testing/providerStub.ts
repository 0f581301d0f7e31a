/**
 * A stand-in for the AI providers on 127.0.0.1: it answers in each provider's wire format
 * (Anthropic Messages, OpenAI Responses and the same-origin relay, chat completions), records
 * every request and plays a script of replies; raw replies serve the mesh services' stub too.
 * Used by the provider tests under Node's fetch and by browser scenarios; nothing here reaches
 * any other address.
 */
import { createServer, type IncomingHttpHeaders, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type StubReply =
  /** The provider's normal answer carrying this text. */
  | { kind: 'success'; text: string }
  /** The provider declines (a refusal item, a refusal field or stop reason). */
  | { kind: 'refusal' }
  /** The answer was cut by the output limit. */
  | { kind: 'truncated' }
  /** Any status with a raw body: error replies in every shape, odd success bodies. */
  | { kind: 'http'; status: number; statusText?: string; body: string }
  /** The reply after a pause; dropped when the client hangs up first. */
  | { kind: 'slow'; delayMs: number; reply: StubReply }
  /** The reply once `release()` is called, so a test acts while the request is surely under way; dropped when the client hangs up first. */
  | { kind: 'held'; reply: StubReply }
  /** A body of `chars` characters (default: endless) streamed in chunks until the client hangs up. */
  | { kind: 'oversize'; status?: number; chars?: number }
  /** A redirect to `location` (a path of this stub or any address). */
  | { kind: 'redirect'; location: string; status?: number };

export interface RecordedRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: string;
  /** The body parsed as JSON, or undefined when it is none. */
  json: unknown;
}

export interface StreamRecord {
  bytesWritten: number;
  /** The client went away before the body ended. */
  clientClosed: boolean;
}

export interface ProviderStub {
  /** "http://127.0.0.1:" + port */
  origin: string;
  requests: RecordedRequest[];
  /** One record per streamed (oversize) reply, in order. */
  streams: StreamRecord[];
  /** Queues replies; each request takes the next one, and an empty queue answers a small scene. */
  script(...replies: StubReply[]): void;
  /** Sends every held reply whose request is still waiting. */
  release(): void;
  /** Forgets the recorded requests, streams, unplayed and held replies. */
  reset(): void;
  close(): Promise<void>;
}

export const stubSceneText = '{"version":2,"name":"Stub block","nodes":[{"type":"box","name":"block"}]}';

type WireFormat = 'anthropic' | 'responses' | 'chat';

function wireFormatOf(path: string): WireFormat | undefined {
  if (path.endsWith('/v1/messages')) return 'anthropic';
  if (path.endsWith('/responses') || path === '/api/openai') return 'responses';
  if (path.endsWith('/chat/completions')) return 'chat';
  return undefined;
}

const refusalText = 'I’m sorry, but I can’t help with that.';

/** A realistic success, refusal or truncated body, including the fields a careless reader trips on. */
function wireBody(format: WireFormat, kind: 'success' | 'refusal' | 'truncated', text: string): unknown {
  switch (format) {
    case 'anthropic':
      return {
        id: 'msg_stub',
        type: 'message',
        role: 'assistant',
        model: 'stub',
        content:
          kind === 'refusal'
            ? []
            : [
                { type: 'thinking', thinking: 'Planning the parts.', signature: 'c2ln' },
                { type: 'text', text: kind === 'truncated' ? '{"nodes":[' : text },
              ],
        stop_reason: kind === 'success' ? 'end_turn' : kind === 'refusal' ? 'refusal' : 'max_tokens',
        stop_sequence: null,
        usage: { input_tokens: 10, output_tokens: 20 },
      };
    case 'responses':
      return {
        id: 'resp_stub',
        object: 'response',
        status: kind === 'truncated' ? 'incomplete' : 'completed',
        error: null,
        incomplete_details: kind === 'truncated' ? { reason: 'max_output_tokens' } : null,
        model: 'stub',
        output: [
          // Reasoning models put a summary item without content before the message.
          { id: 'rs_stub', type: 'reasoning', summary: [] },
          ...(kind === 'truncated'
            ? []
            : [
                {
                  id: 'msg_stub',
                  type: 'message',
                  status: 'completed',
                  role: 'assistant',
                  content:
                    kind === 'refusal'
                      ? [{ type: 'refusal', refusal: refusalText }]
                      : [{ type: 'output_text', annotations: [], logprobs: [], text }],
                },
              ]),
        ],
        usage: { input_tokens: 10, output_tokens: 20, total_tokens: 30 },
      };
    case 'chat':
      return {
        id: 'chatcmpl-stub',
        object: 'chat.completion',
        model: 'stub',
        choices: [
          {
            index: 0,
            message: {
              role: 'assistant',
              content: kind === 'refusal' ? null : kind === 'truncated' ? '{"nodes":[' : text,
              refusal: kind === 'refusal' ? refusalText : null,
              annotations: [],
            },
            logprobs: null,
            finish_reason: kind === 'truncated' ? 'length' : 'stop',
          },
        ],
        usage: { prompt_tokens: 10, completion_tokens: 20, total_tokens: 30 },
      };
  }
}

function sendJson(response: ServerResponse, status: number, body: unknown, statusText?: string): void {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  response.writeHead(status, statusText, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  response.end(text);
}

/** Browser pages on another loopback port may call the stub; preflights are answered, not recorded. */
function allowCrossOrigin(request: IncomingMessage, response: ServerResponse): void {
  response.setHeader('access-control-allow-origin', '*');
  response.setHeader('access-control-allow-methods', 'GET, POST');
  response.setHeader('access-control-allow-headers', request.headers['access-control-request-headers'] ?? '*');
}

/** Starts a stub on 127.0.0.1 at a free port. */
export async function startProviderStub(): Promise<ProviderStub> {
  const requests: RecordedRequest[] = [];
  const streams: StreamRecord[] = [];
  const queue: StubReply[] = [];
  let held: Array<() => void> = [];

  const play = (reply: StubReply, path: string, response: ServerResponse): void => {
    const format = wireFormatOf(path) ?? 'chat';
    switch (reply.kind) {
      case 'success':
        return sendJson(response, 200, wireBody(format, 'success', reply.text));
      case 'refusal':
      case 'truncated':
        return sendJson(response, 200, wireBody(format, reply.kind, ''));
      case 'http':
        return sendJson(response, reply.status, reply.body, reply.statusText);
      case 'redirect':
        response.writeHead(reply.status ?? 302, { location: reply.location, 'content-length': 0 });
        response.end();
        return;
      case 'slow': {
        const timer = setTimeout(() => {
          if (!response.destroyed) play(reply.reply, path, response);
        }, reply.delayMs);
        response.on('close', () => clearTimeout(timer));
        return;
      }
      case 'held':
        held.push(() => {
          if (!response.destroyed) play(reply.reply, path, response);
        });
        return;
      case 'oversize':
        return stream(response, reply.status ?? 200, reply.chars ?? Infinity);
    }
  };

  const stream = (response: ServerResponse, status: number, chars: number): void => {
    const record: StreamRecord = { bytesWritten: 0, clientClosed: false };
    streams.push(record);
    const chunk = Buffer.alloc(64 * 1024, 'x');
    // An endless reply still ends somewhere, so a client that never stops cannot hang the tests.
    let left = Math.min(chars, 256 * 1024 * 1024);
    let finished = false;
    response.on('close', () => {
      if (!finished) record.clientClosed = true;
    });
    response.writeHead(status, { 'content-type': 'application/json' });
    const pump = (): void => {
      while (left > 0 && !response.destroyed) {
        const part = left >= chunk.length ? chunk : chunk.subarray(0, left);
        left -= part.length;
        record.bytesWritten += part.length;
        if (!response.write(part)) {
          response.once('drain', pump);
          return;
        }
      }
      if (left <= 0 && !response.destroyed) {
        finished = true;
        response.end();
      }
    };
    pump();
  };

  const server = createServer((request, response) => {
    allowCrossOrigin(request, response);
    if (request.method === 'OPTIONS') {
      response.writeHead(204).end();
      return;
    }
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      let json: unknown;
      try {
        json = JSON.parse(body);
      } catch {
        json = undefined;
      }
      const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
      requests.push({ method: request.method ?? '', path, headers: request.headers, body, json });
      play(queue.shift() ?? { kind: 'success', text: stubSceneText }, path, response);
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;

  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    streams,
    script: (...replies) => queue.push(...replies),
    release: () => {
      const waiting = held;
      held = [];
      waiting.forEach((send) => send());
    },
    reset: () => {
      requests.length = 0;
      streams.length = 0;
      queue.length = 0;
      held = [];
    },
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
