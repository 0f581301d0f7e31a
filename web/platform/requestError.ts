/**
 * A failure of a request to an outside service (AI provider or mesh service): the transport's
 * own failure, a host web-request failure or the caller's time-out. Only these get the
 * network and time-out wording of `friendlyError`; every other error keeps its own sentence.
 */
export class RequestError extends Error {}

/** Runs a fetch and marks its rejection as a request failure, keeping the message. */
export async function markRequestFailures(request: Promise<Response>): Promise<Response> {
  try {
    return await request;
  } catch (error) {
    if (error instanceof RequestError) throw error;
    const failure = new RequestError(error instanceof Error ? error.message : String(error), { cause: error });
    if (error instanceof Error) failure.name = error.name;
    throw failure;
  }
}
