import { describe, expect, it } from 'vitest';
import { SceneError } from '../scene/types';
import { cleanProjectName, emptyHistory, normalizeHistory } from './history';

const doc = (name: string) => ({ version: 3, name, nodes: [{ id: 'part', type: 'box' }] });
const revisions = (count: number) => Array.from({ length: count }, (_, i) => ({ prompt: `step ${i}`, doc: doc(`v${i}`) }));

describe('normalizeHistory', () => {
  it('gives the empty history for an empty list, whatever the index says', () => {
    expect(normalizeHistory({ history: [], index: 5 })).toEqual(emptyHistory());
    expect(JSON.stringify(emptyHistory())).toBe('{"index":-1,"history":[]}');
  });

  it.each([
    ['not an object', null],
    ['an array', [revisions(1)]],
    ['no history list', { index: 0 }],
    ['a history that is not a list', { history: { 0: revisions(1)[0] }, index: 0 }],
    ['31 revisions', { history: revisions(31), index: 0 }],
  ])('refuses %s as an invalid history', (_, value) => {
    expect(() => normalizeHistory(value)).toThrow('Invalid project history.');
  });

  it.each([2, 1.5, -1, '0', undefined])('refuses index %s of two revisions', (index) => {
    expect(() => normalizeHistory({ history: revisions(2), index })).toThrow('Invalid project revision.');
  });

  it('accepts 30 revisions and writes every revision with defaults, cuts and key order', () => {
    expect(normalizeHistory({ history: revisions(30), index: 29 }).history).toHaveLength(30);

    const result = normalizeHistory({
      index: 1,
      history: [
        { doc: doc('a') },
        { ms: '12', provider: 'p'.repeat(130), prompt: 'x'.repeat(2100), doc: doc('b'), extra: 1 },
        { prompt: 7, provider: 'Model · m1', ms: 12400, doc: doc('c') },
      ],
    });
    expect(Object.keys(result)).toEqual(['index', 'history']);
    const [first, second, third] = result.history;
    expect(first).toMatchObject({ prompt: '', provider: 'You', ms: 0 });
    expect(second?.prompt).toHaveLength(2000);
    expect(second?.provider).toHaveLength(120);
    expect(second?.ms).toBe(0);
    expect(Object.keys(second ?? {})).toEqual(['prompt', 'provider', 'ms', 'doc']);
    expect(third).toMatchObject({ prompt: '7', provider: 'Model · m1', ms: 12400 });
    expect(third?.doc).toMatchObject({ version: 3, name: 'c', units: 'm' });
  });

  it('reads fields that cannot become text as absent', () => {
    const value = JSON.parse('{"index":0,"history":[{"prompt":{"toString":1},"provider":{"valueOf":2,"toString":3}}]}');
    value.history[0].doc = doc('a');
    expect(normalizeHistory(value).history[0]).toMatchObject({ prompt: '', provider: 'You' });
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY])('turns ms %s into 0', (ms) => {
    expect(normalizeHistory({ history: [{ ms, doc: doc('a') }], index: 0 }).history[0]?.ms).toBe(0);
  });

  it('refuses the whole history with the scene error of a bad document', () => {
    const value = { history: [{ doc: doc('a') }, { doc: { nodes: 'none' } }], index: 0 };
    expect(() => normalizeHistory(value)).toThrow(SceneError);
    expect(() => normalizeHistory({ history: [42], index: 0 })).toThrow(SceneError);
  });

  it('does not change its input and is stable on its own output', () => {
    const input = { history: revisions(2), index: 0 };
    const before = JSON.stringify(input);
    const once = normalizeHistory(input);
    expect(JSON.stringify(input)).toBe(before);
    expect(normalizeHistory(once)).toEqual(once);
  });
});

describe('cleanProjectName', () => {
  it.each([
    ['  Robot arm \n', 'Robot arm'],
    ['', 'Untitled project'],
    [' \t ', 'Untitled project'],
    [` ${'n'.repeat(150)}`, 'n'.repeat(100)],
  ])('cleans %j', (text, name) => {
    expect(cleanProjectName(text)).toBe(name);
  });
});
