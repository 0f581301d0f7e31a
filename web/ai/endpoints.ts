/**
 * The providers' public API addresses. They are fixed here, never read from settings, so no
 * setting can send a provider's key anywhere else; the desktop host's URL allow-list names the
 * same hosts and paths.
 */
export const providerOrigins = {
  anthropic: 'https://api.anthropic.com',
  openai: 'https://api.openai.com',
  xai: 'https://api.x.ai',
  gemini: 'https://generativelanguage.googleapis.com',
} as const;

export const anthropicMessagesUrl = `${providerOrigins.anthropic}/v1/messages`;
export const openaiResponsesUrl = `${providerOrigins.openai}/v1/responses`;
/** Chat-completions bases; the client appends "/chat/completions". */
export const xaiChatBase = `${providerOrigins.xai}/v1`;
export const geminiChatBase = `${providerOrigins.gemini}/v1beta/openai`;

/** The optional same-origin server of a browser page: its key probe and its OpenAI relay. */
export const serverConfigPath = '/api/config';
export const serverOpenAIPath = '/api/openai';
export const serverClientHeader = ['x-pelmox-client', '1'] as const;
