import { describe, expect, it } from 'vitest';
import { parentLockedMessage, setPartFlag } from './partFlags';
import { box, group, nodeById, scene, union } from './testScenes';

const doc = scene([
  group('__proto__', [group('constructor', [box('deep', { hidden: true })], { hidden: true })], { hidden: true }),
  group('vault', [box('inside'), union('u', [box('a', { locked: true }), box('b')])], { locked: true }),
  box('plain'),
]);

const flags = (d: typeof doc, ids: string[], flag: 'hidden' | 'locked') => ids.map((id) => nodeById(d, id)[flag]);

describe('setPartFlag', () => {
  it('showing a part also shows every ancestor', () => {
    const result = setPartFlag(doc, ['0.0.0'], 'hidden', false);
    expect(flags(result.doc, ['__proto__', 'constructor', 'deep'], 'hidden')).toEqual([false, false, false]);
    expect(result.ids).toEqual(['deep']);
  });

  it('hiding sets the listed parts only, also inside a locked group', () => {
    const result = setPartFlag(doc, ['1.0', '2'], 'hidden', true);
    expect(flags(result.doc, ['inside', 'plain', 'vault', 'u'], 'hidden')).toEqual([true, true, false, false]);
    expect(result.ids).toEqual(['inside', 'plain']);
  });

  it('unlocking a group unlocks everything below it, boolean operands included', () => {
    const result = setPartFlag(doc, ['1'], 'locked', false);
    expect(flags(result.doc, ['vault', 'inside', 'u', 'a', 'b'], 'locked')).toEqual([false, false, false, false, false]);
  });

  it('locking sets the flag on the topmost listed parts only', () => {
    const result = setPartFlag(doc, ['0.0', '0'], 'locked', true);
    expect(flags(result.doc, ['__proto__', 'constructor', 'deep'], 'locked')).toEqual([true, false, false]);
    expect(result.ids).toEqual(['__proto__']);
  });

  it.each([true, false])('refuses to set locked %s below a locked group', (value) => {
    expect(() => setPartFlag(doc, ['1.0'], 'locked', value)).toThrow(parentLockedMessage);
  });
});
