/** Bounds of one provider call. */
export const callLimits = {
  /** Characters of the user message. */
  userText: 1_000_000,
  /** Characters of the reference image's data URL. */
  image: 6_000_000,
  /** The whole exchange, reading the reply included. */
  timeMs: 180_000,
  /** Characters of any reply body, error replies included. */
  replyChars: 2_000_000,
  /** Characters of a failed reply's message shown to the user. */
  errorExcerpt: 400,
  /** Output tokens asked of Anthropic and OpenAI. */
  outputTokens: 16000,
  /** The offline demo's answer delay. */
  demoDelayMs: 400,
} as const;
