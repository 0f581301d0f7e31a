import { RequestError } from '../platform/requestError';
import { callLimits } from '../platform/callLimits';
import { callAnthropic } from './clients/anthropic';
import { callChatCompletions } from './clients/chatCompletions';
import { callOpenAI } from './clients/openai';
import { demoReply } from './demoReply';
import { geminiChatBase, xaiChatBase } from './endpoints';
import { checkLocalBaseUrl } from './localBaseUrl';
import { stopped, type ClientRequest, type ProviderCall } from './providerCall';
import { defaultLocalBaseUrl } from './providers';
import { redactFailure } from '../platform/redact';

export const noModelMessage = 'Choose a model first.';
export const tooLargeMessage = 'The prompt and scene are too large.';
export const badImageMessage = 'Use a PNG, JPEG, or WebP image under 4 MB.';
export const noSceneMessage = 'The provider returned no scene. Check the model name and image support.';
export const unknownProviderMessage = 'Unknown provider';
/** Worded by `friendlyError` as the three-minutes sentence. */
export const timeoutMessage = 'Provider timeout after three minutes';

const imageDataUrl = /^data:image\/(?:png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/;

/**
 * The one entry point for AI text: checks the inputs, sends one request to the provider within
 * three minutes and answers the reply text. No failure ever carries the user's key or any
 * provider's key form.
 */
export async function callProvider(
  id: string,
  call: ProviderCall,
  system: string,
  user: string,
  signal?: AbortSignal,
): Promise<string> {
  if (signal?.aborted) throw stopped();
  if (call.model.trim() === '') throw new Error(noModelMessage);
  if (user.length > callLimits.userText) throw new Error(tooLargeMessage);
  if (call.image !== undefined && (call.image.length > callLimits.image || !imageDataUrl.test(call.image))) {
    throw new Error(badImageMessage);
  }

  const exchange = new AbortController();
  const stop = () => exchange.abort(signal?.reason);
  signal?.addEventListener('abort', stop, { once: true });
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Settles only when the time is up, so a transport that ignores the abort cannot hold the call.
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      exchange.abort();
      reject(new RequestError(timeoutMessage));
    }, callLimits.timeMs);
  });

  try {
    const reply = await Promise.race([
      dispatchProvider(id, { call, system, user, signal: exchange.signal }),
      deadline,
    ]);
    if (exchange.signal.aborted) throw stopped();
    if (reply.trim() === '') throw new Error(noSceneMessage);
    return reply;
  } catch (failure) {
    if (timedOut) throw new RequestError(timeoutMessage);
    throw redactFailure(failure, call.apiKey);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', stop);
  }
}

/** The request of one provider. xAI and Gemini always use their own API bases; only the local server takes one from settings. */
export async function dispatchProvider(id: string, request: ClientRequest): Promise<string> {
  switch (id) {
    case 'anthropic':
      return callAnthropic(request);
    case 'openai':
      return callOpenAI(request);
    case 'xai':
      return callChatCompletions(request, { base: xaiChatBase, jsonObject: true });
    case 'gemini':
      return callChatCompletions(request, { base: geminiChatBase, jsonObject: true });
    case 'local':
      return callChatCompletions(request, {
        base: checkLocalBaseUrl(request.call.baseUrl || defaultLocalBaseUrl),
        jsonObject: false,
      });
    case 'demo':
      return demoReply(request);
    default:
      throw new Error(unknownProviderMessage);
  }
}
