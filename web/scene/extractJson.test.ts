import { describe, expect, it } from 'vitest';
import { SceneError } from './types';
import { cutOffMessage, extractJson, noJsonMessage, tooLargeMessage } from './extractJson';
import { parseSceneText } from './sceneText';

function refusal(text: string): SceneError {
  try {
    extractJson(text);
  } catch (error) {
    expect(error).toBeInstanceOf(SceneError);
    return error as SceneError;
  }
  throw new Error('the text was accepted');
}

/** A JSON object whose text is exactly `length` characters long. */
function objectOfLength(length: number): string {
  const shell = '{"pad":""}';
  return `{"pad":"${'x'.repeat(length - shell.length)}"}`;
}

describe('extractJson', () => {
  it.each<[string, string, unknown]>([
    ['a bare object', '{"a":1}', { a: 1 }],
    ['a bare list (only a whole-text parse finds one)', ' [1, 2] ', [1, 2]],
    ['a fenced json block inside prose', 'Here you go:\n```json\n{"a":1}\n```\nEnjoy!', { a: 1 }],
    ['a fence without a language', 'Sure.\n```\n{"a":2}\n```', { a: 2 }],
    ['a fence with an upper-case language falls back to the first object', '```JSON\n{"a":3}\n```', { a: 3 }],
    ['an empty-language fence glued to its body', '```json{"a":4}```', { a: 4 }],
    ['the first of several fenced blocks', '```json\n{"a":1}\n```\nor\n```json\n{"a":2}\n```', { a: 1 }],
    ['the first balanced object in prose', 'The model: {"a": {"b": 1}} and also {"c": 2}.', { a: { b: 1 } }],
    ['braces and an escaped quote inside a string', 'x {"s": "he said \\"}{\\" ok", "n": 1} y', { s: 'he said "}{" ok', n: 1 }],
    ['a list around objects in prose: brackets are not counted', 'Result: [ {"a": 1}, {"b": 2} ]!', { a: 1 }],
    ['a fence that never closes: the whole text is the body', 'See ```json\n{"a": 5} and more', { a: 5 }],
    ['a text of exactly 1,000,000 characters', objectOfLength(1_000_000), undefined],
  ])('reads %s', (_label, text, expected) => {
    const value = extractJson(text);
    if (expected !== undefined) expect(value).toEqual(expected);
    else expect(value).toHaveProperty('pad');
  });

  it.each<[string, string, string]>([
    ['text over 1,000,000 characters', objectOfLength(1_000_001), tooLargeMessage],
    ['a 2,000,000-character reply', 'x'.repeat(2_000_000), tooLargeMessage],
    ['prose without a brace', 'Sorry, I cannot help with that.', noJsonMessage],
    ['an empty text', '', noJsonMessage],
    ['a bare list that does not parse', '[1, 2', noJsonMessage],
    ['a truncated object', 'Here: {"nodes": [{"type": "box", "params": {"width"', cutOffMessage],
    ['a truncated fenced block', '```json\n{"nodes": [{"type": "box"}', cutOffMessage],
    ['a string that never ends', '{"name": "abc}', cutOffMessage],
    ['a fenced block whose body holds a truncated object', '```json\n{"a": {"b": 1}\n```\n{"c": 3}', cutOffMessage],
  ])('refuses %s', (_label, text, message) => {
    expect(refusal(text).message).toBe(message);
  });

  it('passes the JSON parser message on for a balanced object that is no JSON', () => {
    const error = refusal('Result: { name: box }');
    expect(error.message).not.toBe(cutOffMessage);
    expect(error.message).not.toBe('');
  });

  it('keeps "__proto__" as an ordinary own key', () => {
    const value = extractJson('{"__proto__": {"polluted": true}, "constructor": 1}') as Record<string, unknown>;
    expect(Object.hasOwn(value, '__proto__')).toBe(true);
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  // Shapes that make a backtracking fence pattern or a naive rescan quadratic.
  it.each<[string, string]>([
    ['an unclosed fence followed by white space', '```json' + ' '.repeat(999_990)],
    ['an unclosed fence followed by prose', '```' + 'a'.repeat(999_990)],
    ['a run of backticks', '`'.repeat(999_999)],
    ['a run of opening braces', '{'.repeat(999_999)],
    ['a run of quotes and backslashes', '{"' + '\\"'.repeat(499_990)],
  ])('stays linear on %s', (_label, text) => {
    const start = performance.now();
    expect(() => extractJson(text)).toThrow(SceneError);
    expect(performance.now() - start).toBeLessThan(2000);
  });
});

describe('parseSceneText', () => {
  it('normalises the JSON of a fenced reply', () => {
    const doc = parseSceneText('Here:\n```json\n{"name": "Cube", "nodes": [{"type": "Box"}]}\n```');
    expect(doc).toMatchObject({ version: 2, name: 'Cube', units: 'm', nodes: [{ type: 'box' }] });
  });

  it('keeps the IDs, locks and visibility of hand-written scenes and files', () => {
    const doc = parseSceneText('{"version": 2, "nodes": [{"id": "__proto__", "type": "box", "locked": true, "hidden": true}]}');
    expect(doc.nodes[0]).toMatchObject({ id: '__proto__', locked: true, hidden: true });
  });

  it.each<[string, string]>([
    ['{"nodes": []}', 'The scene must contain at least one part'],
    ['{"nodes": [{"type": "teapot"}]}', 'Unknown shape "teapot" at nodes[0]'],
    ['no json here', noJsonMessage],
  ])('passes the reader and normaliser sentences through for %s', (text, message) => {
    expect(() => parseSceneText(text)).toThrow(new SceneError(message));
  });
});
