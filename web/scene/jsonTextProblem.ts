/**
 * Why a text holds no readable JSON, told to the person who wrote it: where the JSON breaks,
 * by line and column, and what the reader expected there. The platform's own JSON parser
 * says neither in a portable way, so a second, position-aware reader looks at the text.
 */
import { parse, printParseErrorCode, type ParseError } from 'jsonc-parser';

/** What went wrong when the JSON of a text was looked for. */
export type JsonTextProblem =
  /** No "{" anywhere in the text (or its fenced block). */
  | { kind: 'noObject' }
  /** The object that starts at `start` in `text` is never closed before `end`. */
  | { kind: 'cutOff'; text: string; start: number; end: number }
  /** The object from `start` to `end` in `text` is closed but is no JSON. */
  | { kind: 'invalid'; text: string; start: number; end: number; parserMessage: string };

/** The sentence shown for a problem; each kind of text has its own. */
export type JsonTextWording = (problem: JsonTextProblem) => string;

export interface JsonBreak {
  /** 1-based, in the whole text. */
  line: number;
  column: number;
  /** What the reader expected there, in words, without a final full stop. */
  reason: string;
}

const reasons: Readonly<Record<ReturnType<typeof printParseErrorCode>, string>> = {
  InvalidSymbol: 'an unexpected character or word',
  InvalidNumberFormat: 'this number is not written as JSON writes numbers',
  PropertyNameExpected: 'a property name in double quotes is expected',
  ValueExpected: 'a value is expected',
  ColonExpected: 'a colon is expected',
  CommaExpected: 'a comma is expected',
  CloseBraceExpected: 'a closing } is expected',
  CloseBracketExpected: 'a closing ] is expected',
  EndOfFileExpected: 'nothing more is expected after the object',
  InvalidCommentToken: 'JSON has no comments',
  UnexpectedEndOfComment: 'JSON has no comments',
  UnexpectedEndOfString: 'a text in double quotes is not closed',
  UnexpectedEndOfNumber: 'a number ends too early',
  InvalidUnicode: 'a \\u escape needs four hexadecimal digits',
  InvalidEscapeCharacter: 'this backslash escape does not exist in JSON',
  InvalidCharacter: 'a control character inside quotes must be escaped',
  '<unknown ParseErrorCode>': 'the JSON is not valid',
};

const endReason = 'the text ends before every { and [ is closed';

type UnreadableObject = Exclude<JsonTextProblem, { kind: 'noObject' }>;

/** Line and column (1-based) of an index of the text. */
function position(text: string, at: number): { line: number; column: number } {
  const before = text.slice(0, at);
  return { line: before.split('\n').length, column: at - (before.lastIndexOf('\n') + 1) + 1 };
}

/** The first place where the object stops being JSON, and why. */
export function jsonBreak(problem: UnreadableObject): JsonBreak {
  const { text, start, end } = problem;
  const errors: ParseError[] = [];
  parse(text.slice(start, end), errors, { disallowComments: true, allowTrailingComma: false, allowEmptyContent: false });
  const first = errors[0];
  // The platform's parser refused what this reader takes: point at the object as a whole.
  if (!first) return { ...position(text, start), reason: reasons['<unknown ParseErrorCode>'] };
  const at = start + first.offset;
  return { ...position(text, at), reason: at >= end ? endReason : reasons[printParseErrorCode(first.error)] };
}
