/**
 * Reads the one JSON value out of a text: an AI reply (often fenced or wrapped in
 * prose), a hand-written scene in the Scene JSON editor, or an opened scene file.
 *
 * Every step is a single forward pass (`indexOf`, one sticky white-space match and
 * one character scan), so the time is linear in the length of the text; a pattern
 * such as /```(?:json)?\s*([\s\S]*?)```/ backtracks and goes quadratic on a long
 * reply with an unclosed fence.
 */
import type { JsonTextWording } from './jsonTextProblem';
import { SceneError } from './types';

export const maxSceneTextLength = 1_000_000;

export const tooLargeMessage = 'Scene exceeds the 1 MB limit';
export const noJsonMessage = 'The model did not return JSON';
export const cutOffMessage = "The model's JSON was cut off (try a simpler prompt or a larger model)";

/** How an AI reply without readable JSON is reported. */
export const replyWording: JsonTextWording = (problem) =>
  problem.kind === 'noObject' ? noJsonMessage : problem.kind === 'cutOff' ? cutOffMessage : problem.parserMessage;

const fence = '```';
const fenceLanguage = 'json';
const whiteSpace = /\s*/y;

/**
 * The JSON value of the text. A text without readable JSON fails with a `SceneError` in
 * `wording`: an AI reply's by default, the user's own for hand-written text and files.
 */
export function extractJson(text: string, wording: JsonTextWording = replyWording): unknown {
  if (text.length > maxSceneTextLength) throw new SceneError(tooLargeMessage);
  const [from, to] = fencedRange(text) ?? [0, text.length];

  const whole = tryParse(text.slice(from, to));
  if (whole.ok) return whole.value;

  const start = text.indexOf('{', from);
  if (start < 0 || start >= to) throw new SceneError(wording({ kind: 'noObject' }));
  const end = balancedEnd(text, start, to);
  if (end < 0) throw new SceneError(wording({ kind: 'cutOff', text, start, end: to }));
  const object = tryParse(text.slice(start, end + 1));
  if (!object.ok) throw new SceneError(wording({ kind: 'invalid', text, start, end: end + 1, parserMessage: object.message }));
  return object.value;
}

/**
 * Where the body of the first fenced block lies in the text: after the opening fence, an
 * optional lower-case "json" and any white space, up to the next fence. Only the first
 * opening fence can ever be matched: a later one lies inside the search range of the
 * first, where it would have been its closing fence.
 */
function fencedRange(text: string): [number, number] | undefined {
  const open = text.indexOf(fence);
  if (open < 0) return undefined;
  let start = open + fence.length;
  if (text.startsWith(fenceLanguage, start)) start += fenceLanguage.length;
  whiteSpace.lastIndex = start;
  whiteSpace.exec(text);
  start = whiteSpace.lastIndex;
  const close = text.indexOf(fence, start);
  return close < 0 ? undefined : [start, close];
}

/**
 * Index of the "}" that closes the "{" at `start`, or -1 when `to` comes first.
 * Braces inside strings do not count; inside a string a backslash skips the next
 * character. Square brackets are not counted.
 */
function balancedEnd(body: string, start: number, to: number): number {
  let depth = 0;
  let inString = false;
  for (let i = start; i < to; i += 1) {
    const char = body[i];
    if (inString) {
      if (char === '\\') i += 1;
      else if (char === '"') inString = false;
    } else if (char === '"') {
      inString = true;
    } else if (char === '{') {
      depth += 1;
    } else if (char === '}') {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return -1;
}

type Parsed = { ok: true; value: unknown } | { ok: false; message: string };

function tryParse(text: string): Parsed {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}
