import { describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import { binaryStl } from './testModels';

const stl = binaryStl([[[0, 0, 0], [1, 0, 0], [0, 1, 0]]]).buffer;

describe('importFile', () => {
  it.each<[string, ArrayBuffer, unknown, string]>([
    ['an empty buffer', new ArrayBuffer(0), { format: 'stl', unit: 'mm', up: 'z' }, 'Choose a model under 25 MB.'],
    ['a buffer over 25 MiB', new ArrayBuffer(26_214_401), { format: 'stl', unit: 'mm', up: 'z' }, 'Choose a model under 25 MB.'],
    ['an unknown format', stl, { format: 'ply', unit: 'mm', up: 'z' }, 'Invalid import settings.'],
    ['an inherited name as unit', stl, { format: 'stl', unit: 'constructor', up: 'z' }, 'Invalid import settings.'],
    ['an X up axis', stl, { format: 'stl', unit: 'mm', up: 'x' }, 'Invalid import settings.'],
    ['no settings', stl, null, 'Invalid import settings.'],
  ])('refuses %s', async (_, buffer, settings, message) => {
    await expect(importFile(buffer, settings)).rejects.toThrow(message);
  });

  it('accepts a file of exactly 25 MiB as far as its format allows', async () => {
    await expect(importFile(new ArrayBuffer(26_214_400), { format: 'stl', unit: 'mm', up: 'z' })).rejects.toThrow(
      'Invalid STL or too many triangles.',
    );
  });
});
