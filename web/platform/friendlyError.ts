import { RequestError } from './requestError';

const unreachable =
  'Could not reach the provider. Check the connection and URL. For browser CORS restrictions, use the native app or a local server that allows this origin.';
const timedOut = 'The provider timed out after three minutes. Try a simpler request.';

/**
 * The sentence the studio shows for any thrown value. Failures of provider and mesh-service
 * requests get the network and time-out wording; everything else keeps its own sentence, so a
 * module that failed to load is never reported as an unreachable provider.
 */
export function friendlyError(error: unknown): string {
  const text = error instanceof Error ? error.message : asText(error);
  if (!(error instanceof RequestError)) return text;
  if (/failed to fetch|networkerror|load failed/i.test(text)) return unreachable;
  if (/timeout/i.test(text)) return timedOut;
  return text;
}

function asText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}
