import { callLimits } from '../../platform/callLimits';
import { openaiResponsesUrl, serverClientHeader, serverOpenAIPath } from '../endpoints';
import { asList, ownField } from '../../platform/json';
import { postJson, type HeaderPairs } from '../../platform/postJson';
import { declinedMessage, type ClientRequest } from '../providerCall';

export const incompleteMessage = 'The model response was incomplete. Try a simpler model description.';

/**
 * One OpenAI Responses request, to OpenAI with the user's key or, in a browser with a server
 * key, to the same-origin server with no key at all.
 */
export async function callOpenAI({ call, system, user, signal }: ClientRequest): Promise<string> {
  const [url, headers]: [string, HeaderPairs] = call.useServerKey
    ? [serverOpenAIPath, [serverClientHeader]]
    : [openaiResponsesUrl, [['authorization', `Bearer ${call.apiKey}`]]];
  const content: unknown[] = [{ type: 'input_text', text: `Return the scene as JSON.\n${user}` }];
  if (call.image !== undefined) content.push({ type: 'input_image', image_url: call.image });
  const reply = await postJson(
    url,
    headers,
    {
      model: call.model,
      instructions: system,
      input: [{ role: 'user', content }],
      text: { format: { type: 'json_object' } },
      max_output_tokens: callLimits.outputTokens,
      store: false,
    },
    signal,
    call.apiKey,
  );
  return readResponsesReply(reply);
}

/**
 * The output text of a Responses reply. The output list may open with items that carry no
 * content (reasoning summaries); only the content lists that exist are read.
 */
export function readResponsesReply(reply: unknown): string {
  if (ownField(reply, 'status') === 'incomplete') throw new Error(incompleteMessage);
  const items = asList(ownField(reply, 'output')).flatMap((output) => asList(ownField(output, 'content')));
  if (items.some((item) => ownField(item, 'type') === 'refusal')) throw new Error(declinedMessage);
  return items
    .filter((item) => ownField(item, 'type') === 'output_text')
    .map((item) => {
      const text = ownField(item, 'text');
      return typeof text === 'string' ? text : '';
    })
    .join('');
}
