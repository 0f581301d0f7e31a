import { describe, expect, it } from 'vitest';
import { lockedMessage } from '../scene/addressing';
import { duplicatePart, duplicateParts } from './duplicateParts';
import { box, group, nodeById, outline, scene, union } from './testScenes';

const doc = scene([
  box('first', { name: 'Wheel' }),
  group('__proto__', [box('constructor'), union('u', [box('a'), box('b')])]),
  box('third', { locked: true }),
]);

describe('duplicatePart', () => {
  it('appends a renamed copy with new IDs throughout and returns its path', () => {
    const result = duplicatePart(doc, '1');
    expect(result.path).toBe('3');
    const copy = result.doc.nodes[3];
    expect(copy?.name).toBe('group copy');
    const ids = JSON.stringify(outline([copy!]));
    for (const old of ['__proto__', 'constructor', 'u', 'a', 'b']) expect(ids).not.toContain(`"${old}"`);
    expect(outline(result.doc.nodes.slice(0, 3))).toEqual(outline(doc.nodes));
  });

  it.each([
    ['0', 'Wheel copy', '3'],
    ['1.1', 'boolean copy', '1.2'],
  ])('copies %s as %j at %s', (path, name, copyPath) => {
    const result = duplicatePart(doc, path);
    expect(result.path).toBe(copyPath);
    const parts = copyPath.split('.').map(Number);
    const copy = parts.length === 1 ? result.doc.nodes[parts[0]!] : result.doc.nodes[parts[0]!]?.children?.[parts[1]!];
    expect(copy?.name).toBe(name);
  });

  it('refuses a locked part', () => {
    expect(() => duplicatePart(doc, '2')).toThrow(lockedMessage);
  });
});

describe('duplicateParts', () => {
  it('copies the topmost parts in order and selects the copies', () => {
    const result = duplicateParts(doc, ['1.0', '0', '1', '0']);
    expect(result.ids).toHaveLength(2);
    expect(result.ids.map((id) => nodeById(result.doc, id).name)).toEqual(['Wheel copy', 'group copy']);
    expect(result.doc.nodes.map((node) => node.id).slice(3)).toEqual(result.ids);
  });

  it('refuses when any part is locked', () => {
    expect(() => duplicateParts(doc, ['0', '2'])).toThrow(lockedMessage);
  });

  it('passes on the normaliser’s limit', () => {
    const full = scene(Array.from({ length: 200 }, (_, i) => box(`b${i}`)));
    expect(() => duplicateParts(full, ['0'])).toThrow('Scene is too complex; simplify its parts or profiles');
  });
});
