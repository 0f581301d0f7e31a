import { RequestError } from './requestError';

export const redactedMark = '[redacted]';

/**
 * Secret-key forms of the providers: OpenAI and Anthropic ("sk-", "sk-proj-", "sk-ant-"), xAI
 * ("xai-") and Google ("AIza"). A token counts only where it starts a word, so "risk-free" or
 * "task-list" are left alone.
 */
const keyForms = /(?<![A-Za-z0-9_-])(?:sk-|xai-|AIza)[A-Za-z0-9_-]+/g;

/** The text with the user's key (as typed and trimmed) and every known key form replaced by the mark. */
export function redactSecrets(text: string, userKey = ''): string {
  let out = text;
  for (const secret of new Set([userKey, userKey.trim()])) {
    if (secret !== '') out = out.split(secret).join(redactedMark);
  }
  return out.replace(keyForms, redactedMark);
}

/**
 * Any rejection with its text redacted. An error that changes becomes a new error of the same
 * kind and name, without the original as its cause (which still holds the key); any other
 * thrown value becomes an error with its redacted text.
 */
export function redactFailure(failure: unknown, userKey = ''): unknown {
  if (!(failure instanceof Error)) return new Error(redactSecrets(textOf(failure), userKey));
  const message = redactSecrets(failure.message, userKey);
  if (message === failure.message) return failure;
  const redacted = failure instanceof RequestError ? new RequestError(message) : new Error(message);
  Object.defineProperty(redacted, 'name', { value: failure.name, configurable: true, writable: true });
  return redacted;
}

function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}
