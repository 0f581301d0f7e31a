import { describe, expect, it } from 'vitest';
import { defaultPresentationSettings } from './settings';
import { parseStoredSettings } from './storedSettings';

describe('stored presentation settings', () => {
  it.each(['{}', 'not json', 'null', '[1,2]', '{"__proto__":{"preset":"sunset"}}'])('%s reads as the defaults', (text) => {
    expect(parseStoredSettings(text)).toEqual(defaultPresentationSettings);
  });

  it('keeps the usable fields of a stored look', () => {
    expect(parseStoredSettings('{"preset":"dramatic","exposure":7,"aspect":"portrait","pixels":"2048"}')).toEqual({
      ...defaultPresentationSettings,
      preset: 'dramatic',
      exposure: 2,
      aspect: 'portrait',
    });
  });
});
