/** Reading OBJ text as three.js's OBJ reader reads it, character by character and without slicing words. */

/** White space as JavaScript's `\s` and `trimStart` know it (so as the reader splits lines). */
export function isWhiteSpace(code: number): boolean {
  if (code < 128) return code === 32 || (code >= 9 && code <= 13);
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

export const isDigit = (code: number) => code >= 48 && code <= 57;

/** Exact powers of ten: a whole mantissa below 2⁵³ scaled by one of them rounds once, as `parseFloat` rounds. */
const powersOfTen = Array.from({ length: 23 }, (_, i) => 10 ** i);
const maxExactMantissa = 2 ** 53;

/**
 * `parseFloat` of the text from `start` to `end`: plain decimal numbers worked out directly,
 * anything else (long mantissas, large exponents, words) by `parseFloat` itself.
 */
export function parseFloatOf(text: string, start: number, end: number): number {
  let at = start;
  let code = text.charCodeAt(at);
  const negative = code === 45;
  if (code === 45 || code === 43) code = text.charCodeAt(++at);
  let mantissa = 0;
  let digits = 0;
  let exponent = 0;
  while (at < end && isDigit(code)) {
    mantissa = mantissa * 10 + (code - 48);
    digits++;
    code = text.charCodeAt(++at);
  }
  if (at < end && code === 46) {
    code = text.charCodeAt(++at);
    while (at < end && isDigit(code)) {
      mantissa = mantissa * 10 + (code - 48);
      digits++;
      exponent--;
      code = text.charCodeAt(++at);
    }
  }
  if (at < end && (code === 101 || code === 69) && digits > 0) {
    code = text.charCodeAt(++at);
    const negativeExponent = code === 45;
    if (code === 45 || code === 43) code = text.charCodeAt(++at);
    let power = 0;
    let powerDigits = 0;
    while (at < end && isDigit(code) && powerDigits < 6) {
      power = power * 10 + (code - 48);
      powerDigits++;
      code = text.charCodeAt(++at);
    }
    if (powerDigits === 0) return parseFloat(text.slice(start, end));
    exponent += negativeExponent ? -power : power;
  }
  if (at !== end || digits === 0 || mantissa >= maxExactMantissa || exponent < -22 || exponent > 22) {
    return parseFloat(text.slice(start, end));
  }
  const value = exponent >= 0 ? mantissa * (powersOfTen[exponent] as number) : mantissa / (powersOfTen[-exponent] as number);
  return negative ? -value : value;
}

