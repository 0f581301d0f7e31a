import { describe, expect, it } from 'vitest';
import { deepEqual } from './equality';

describe('deepEqual', () => {
  it.each([
    ['undefined keys count as absent', { a: [1, 2] }, { a: [1, 2], b: undefined }, true],
    ['an undefined name equals no name', { name: undefined }, {}, true],
    ['key order does not matter', { a: 1, b: { c: 2, d: 3 } }, { b: { d: 3, c: 2 }, a: 1 }, true],
    ['0 equals -0', { x: [0, -0] }, { x: [-0, 0] }, true],
    ['lists compare by position', [1, 2], [2, 1], false],
    ['a trailing undefined list entry counts as absent', [1, undefined], [1], true],
    ['NaN is never equal to itself', Number.NaN, Number.NaN, false],
    ['NaN inside a structure', { v: [Number.NaN] }, { v: [Number.NaN] }, false],
    ['null is not an object', null, {}, false],
    ['null equals null', null, null, true],
    ['a number is not its text', 1, '1', false],
    ['an extra defined key', { a: 1 }, { a: 1, b: null }, false],
    ['a nested difference', { n: [{ p: [0, 0, 1] }] }, { n: [{ p: [0, 0, 2] }] }, false],
    ['own "__proto__" keys compare as data', JSON.parse('{"__proto__": 1}'), JSON.parse('{"__proto__": 2}'), false],
    ['an own "__proto__" key is not absent', JSON.parse('{"__proto__": {}}'), {}, false],
    ['equal own "__proto__" keys', JSON.parse('{"__proto__": [1]}'), JSON.parse('{"__proto__": [1]}'), true],
  ])('%s', (_, a, b, expected) => {
    expect(deepEqual(a, b)).toBe(expected);
    expect(deepEqual(b, a)).toBe(expected);
  });
});
