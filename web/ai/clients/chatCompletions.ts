import { asList, ownField } from '../../platform/json';
import { postJson } from '../../platform/postJson';
import { declinedMessage, type ClientRequest } from '../providerCall';

export const cutOffMessage = 'The model response was cut off. Try a simpler model description.';

export interface ChatTarget {
  /** The API base; "/chat/completions" is appended. */
  base: string;
  /** Ask for a JSON object reply (the hosted providers; local servers may not support it). */
  jsonObject: boolean;
}

/** One OpenAI-compatible chat-completions request: xAI, Gemini or a local server. */
export async function callChatCompletions({ call, system, user, signal }: ClientRequest, target: ChatTarget): Promise<string> {
  const userContent =
    call.image === undefined
      ? user
      : [
          { type: 'text', text: user },
          { type: 'image_url', image_url: { url: call.image } },
        ];
  const body: Record<string, unknown> = {
    model: call.model,
    messages: [
      { role: 'system', content: system },
      { role: 'user', content: userContent },
    ],
  };
  if (target.jsonObject) body.response_format = { type: 'json_object' };
  const reply = await postJson(
    `${target.base}/chat/completions`,
    call.apiKey === '' ? [] : [['authorization', `Bearer ${call.apiKey}`]],
    body,
    signal,
    call.apiKey,
  );
  return readChatReply(reply);
}

/** The first choice's text. `"refusal": null` and `"content": null` are ordinary fields of a chat reply, not signals. */
export function readChatReply(reply: unknown): string {
  const choice = asList(ownField(reply, 'choices'))[0];
  if (ownField(choice, 'finish_reason') === 'length') throw new Error(cutOffMessage);
  const message = ownField(choice, 'message');
  const refusal = ownField(message, 'refusal');
  if (refusal !== undefined && refusal !== null && refusal !== '') throw new Error(declinedMessage);
  const content = ownField(message, 'content');
  return typeof content === 'string' ? content : '';
}
