/** Reading fields of parsed JSON replies without trusting their shape. */

/** An own field of a parsed JSON object; undefined for anything else (null, arrays' methods, inherited names). */
export function ownField(value: unknown, name: string): unknown {
  if (typeof value !== 'object' || value === null || !Object.hasOwn(value, name)) return undefined;
  return (value as Record<string, unknown>)[name];
}

/** The list, or an empty one when the value is no list. */
export function asList(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}
