import { callLimits } from '../../platform/callLimits';
import { anthropicMessagesUrl } from '../endpoints';
import { asList, ownField } from '../../platform/json';
import { postJson } from '../../platform/postJson';
import { declinedMessage, imageParts, type ClientRequest } from '../providerCall';

export const outOfTokensMessage = 'The model ran out of output tokens. Try a simpler model description.';

/** One Anthropic Messages request; answers the text blocks of the reply, joined in order. */
export async function callAnthropic({ call, system, user, signal }: ClientRequest): Promise<string> {
  const reply = await postJson(
    anthropicMessagesUrl,
    [
      ['x-api-key', call.apiKey],
      ['anthropic-version', '2023-06-01'],
      // The page calls the API itself, in a browser as in the desktop host.
      ['anthropic-dangerous-direct-browser-access', 'true'],
    ],
    {
      model: call.model,
      max_tokens: callLimits.outputTokens,
      system,
      messages: [{ role: 'user', content: userContent(user, call.image) }],
    },
    signal,
    call.apiKey,
  );
  return readAnthropicReply(reply);
}

function userContent(user: string, image: string | undefined): unknown {
  if (image === undefined) return user;
  const { mediaType, data } = imageParts(image);
  return [
    { type: 'image', source: { type: 'base64', media_type: mediaType, data } },
    { type: 'text', text: user },
  ];
}

export function readAnthropicReply(reply: unknown): string {
  const stopReason = ownField(reply, 'stop_reason');
  if (stopReason === 'max_tokens') throw new Error(outOfTokensMessage);
  if (stopReason === 'refusal') throw new Error(declinedMessage);
  return asList(ownField(reply, 'content'))
    .filter((block) => ownField(block, 'type') === 'text')
    .map((block) => textOf(ownField(block, 'text')))
    .join('');
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');
