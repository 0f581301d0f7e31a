import { describe, expect, it } from 'vitest';
import { fileLine, settingsForFile, wrongFileMessage } from './importChoice';

describe('settingsForFile', () => {
  it.each([
    ['part.STL', { format: 'stl', unit: 'mm', up: 'z' }],
    ['scan.obj', { format: 'obj', unit: 'm', up: 'y' }],
    ['chair.final.glb', { format: 'glb', unit: 'm', up: 'y' }],
  ])('gives %s the defaults of its extension', (name, settings) => {
    expect(settingsForFile(name, 1000)).toEqual(settings);
  });

  it.each([
    ['model.fbx', 1000],
    ['stl', 1000],
    ['big.stl', 26_214_401],
  ])('refuses %s of %i bytes', (name, size) => {
    expect(() => settingsForFile(name, size)).toThrow(wrongFileMessage);
  });

  it('shows the size in MiB with one decimal', () => {
    expect(fileLine('Spider.stl', 68_484)).toBe('Spider.stl · 0.1 MB');
    expect(fileLine('big.glb', 26_214_400)).toBe('big.glb · 25.0 MB');
  });
});
