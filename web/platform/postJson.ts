import { providerFetch } from './native';
import { RequestError } from './requestError';
import { callLimits } from './callLimits';
import { asList, ownField } from './json';
import { redactSecrets } from './redact';

export const oversizeMessage = 'Provider response exceeds the size limit';
export const notJsonMessage = "The provider's reply is not valid JSON. Check the server URL and model name.";

export type HeaderPairs = ReadonlyArray<readonly [string, string]>;

/**
 * The shared request step of the provider clients: one JSON POST through `providerFetch` that
 * never follows a redirect (a redirect could carry the key's request elsewhere). The reply is
 * read within the size limit; a failure status becomes "status text: excerpt" with every secret
 * (the user's key and the providers' key forms) redacted before the excerpt is cut. A success
 * reply that is no JSON fails with a sentence of its own: the parser's message quotes the start
 * of the body, which may be a piece of the key that no redaction would recognise.
 */
export async function postJson(
  url: string,
  headers: HeaderPairs,
  body: unknown,
  signal: AbortSignal | undefined,
  apiKey = '',
): Promise<unknown> {
  const response = await providerFetch(url, {
    method: 'POST',
    headers: [['content-type', 'application/json'], ...headers.map(([name, value]): [string, string] => [name, value])],
    body: JSON.stringify(body),
    redirect: 'error',
    signal,
  });
  const text = await readBoundedText(response, callLimits.replyChars);
  if (!response.ok) throw new Error(failureText(response, text, apiKey));
  return parseReply(text, notJsonMessage);
}

/** The reply parsed as JSON; a body that is no JSON fails with `message`, never the parser's own. */
export function parseReply(text: string, message: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error(message);
  }
}

/**
 * The reply body as text, read chunk by chunk and given up as soon as it passes `limit`
 * characters, so an endless or huge reply is never held whole. Transport failures while
 * reading are request failures, as the request's own are.
 */
export async function readBoundedText(response: Response, limit: number): Promise<string> {
  if (!response.body) return '';
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  for (;;) {
    const chunk = await reader.read().catch((error: unknown) => {
      throw asRequestFailure(error);
    });
    if (chunk.done) break;
    text += decoder.decode(chunk.value, { stream: true });
    if (text.length > limit) {
      reader.cancel().catch(() => undefined);
      throw new Error(oversizeMessage);
    }
  }
  text += decoder.decode();
  if (text.length > limit) throw new Error(oversizeMessage);
  return text;
}

function asRequestFailure(error: unknown): RequestError {
  if (error instanceof RequestError) return error;
  const failure = new RequestError(error instanceof Error ? error.message : String(error));
  if (error instanceof Error) failure.name = error.name;
  return failure;
}

function failureText(response: Response, text: string, apiKey: string): string {
  const head = redactSecrets([response.status, response.statusText].filter((part) => part !== '').join(' '), apiKey);
  const message = redactSecrets(errorMessageOf(text), apiKey);
  return `${head}: ${message.slice(0, callLimits.errorExcerpt)}`;
}

/**
 * The message of a failed reply: the `message` of its `error` object, else its own `message`,
 * else the body itself. Bodies come in many shapes: an error list (Gemini's compatible API),
 * a bare JSON string, null, or no JSON at all.
 */
export function errorMessageOf(text: string): string {
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    return text;
  }
  if (typeof reply === 'string') return reply;
  if (Array.isArray(reply)) reply = asList(reply)[0];
  const error = ownField(reply, 'error');
  const message = ownField(error, 'message') ?? (typeof error === 'string' ? error : undefined) ?? ownField(reply, 'message');
  if (message === undefined || message === null) return text;
  return typeof message === 'string' ? message : JSON.stringify(message);
}
