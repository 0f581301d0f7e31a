import { describe, expect, it } from 'vitest';
import {
  defaultPresentationSettings,
  outputSize,
  presentationPresets,
  sanitizePresentationSettings,
  sanitizeViewerCamera,
  type PresentationSettings,
} from './settings';

describe('sanitizePresentationSettings', () => {
  it.each([null, 'studio', 42, [], undefined])('reads %j as the defaults', (value) => {
    expect(sanitizePresentationSettings(value)).toEqual(defaultPresentationSettings);
  });

  it('replaces each unusable field by its default and keeps the usable ones', () => {
    expect(sanitizePresentationSettings({ preset: 'neon', exposure: 7, pixels: '2048', background: '#ABCDEF', shadow: 0 })).toEqual({
      ...defaultPresentationSettings,
      exposure: 2,
      background: '#ABCDEF',
    });
    expect(
      sanitizePresentationSettings({ preset: 'sunset', background: '#abc', transparent: 1, shadow: false, exposure: 0.1, aspect: 'portrait', pixels: 2048 }),
    ).toEqual({ preset: 'sunset', background: '#18232f', transparent: false, shadow: false, exposure: 0.25, aspect: 'portrait', pixels: 2048 });
  });

  it.each([Number.NaN, Infinity, '1.5', null])('gives exposure 1 for %j', (exposure) => {
    expect(sanitizePresentationSettings({ exposure }).exposure).toBe(1);
  });

  it.each(['__proto__', 'constructor', 'toString'])('does not take the inherited name %s for a preset', (preset) => {
    expect(sanitizePresentationSettings(JSON.parse(`{"preset":"${preset}"}`)).preset).toBe('studio');
  });

  it('returns the keys in their fixed order', () => {
    expect(Object.keys(sanitizePresentationSettings({ pixels: 2048, preset: 'daylight' }))).toEqual([
      'preset', 'background', 'transparent', 'shadow', 'exposure', 'aspect', 'pixels',
    ]);
  });

  it('offers the four presets in button order', () => {
    expect(presentationPresets.map((preset) => [preset.id, preset.name])).toEqual([
      ['studio', 'Soft studio'], ['daylight', 'Daylight'], ['sunset', 'Warm sunset'], ['dramatic', 'Cool rim'],
    ]);
  });
});

describe('sanitizeViewerCamera', () => {
  it.each([
    [[0, 0, 0.2], true],
    [[0, 0, 0.1], false],
    [[60, 0, 0], false],
    [[30, 30, 30], false],
    [[0, 0, 50], true],
    [[1, 2], false],
    [[1, 2, 3, 4], false],
    [[1, Number.NaN, 0], false],
    [[1, '2', 0], false],
  ])('eye %j is kept: %s', (eye, kept) => {
    expect(sanitizeViewerCamera({ eye })).toEqual(kept ? { eye } : undefined);
  });

  it('returns a copy and drops other fields', () => {
    const eye = [1, 2, 3];
    const camera = sanitizeViewerCamera({ eye, fov: 10 });
    expect(camera).toEqual({ eye: [1, 2, 3] });
    expect(camera!.eye).not.toBe(eye);
    expect(sanitizeViewerCamera(null)).toBeUndefined();
  });
});

describe('outputSize', () => {
  const size = (aspect: PresentationSettings['aspect'], pixels: PresentationSettings['pixels'], cap?: number) => {
    const { width, height } = outputSize({ ...defaultPresentationSettings, aspect, pixels }, cap);
    return `${width} × ${height}`;
  };
  it.each([
    ['square', 1024, '1024 × 1024', '512 × 512', '1024 × 1024'],
    ['square', 2048, '2048 × 2048', '512 × 512', '1080 × 1080'],
    ['landscape', 1024, '1024 × 576', '512 × 288', '1024 × 576'],
    ['landscape', 2048, '2048 × 1152', '512 × 288', '1080 × 608'],
    ['portrait', 1024, '820 × 1024', '410 × 512', '820 × 1024'],
    ['portrait', 2048, '1638 × 2048', '410 × 512', '864 × 1080'],
  ] as const)('%s at %i pixels: still %s, frames %s, video %s', (aspect, pixels, still, frames, video) => {
    expect([size(aspect, pixels), size(aspect, pixels, 512), size(aspect, pixels, 1080)]).toEqual([still, frames, video]);
  });
});
