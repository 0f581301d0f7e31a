import { describe, expect, it } from 'vitest';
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
