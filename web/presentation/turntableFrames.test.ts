import { unzipSync, strFromU8 } from 'fflate';
import { describe, expect, it } from 'vitest';
import { FrameArchive, frameBytesMessage, frameName, maxFrameBytes, turntableFrameCount, turntableReadme } from './turntableFrames';

describe('turntable frame archive', () => {
  it('stores 36 numbered frames then the README, uncompressed', async () => {
    const archive = new FrameArchive();
    for (let index = 0; index < turntableFrameCount; index += 1) archive.add(new Uint8Array(100).fill(index));
    const zip = archive.zip();
    expect(zip.type).toBe('application/zip');
    const bytes = new Uint8Array(await zip.arrayBuffer());
    const entries = unzipSync(bytes);
    const names = Object.keys(entries);
    expect(names).toHaveLength(37);
    expect(names.slice(0, 3)).toEqual(['frame-000.png', 'frame-001.png', 'frame-002.png']);
    expect(names.at(-2)).toBe('frame-035.png');
    expect(names.at(-1)).toBe('README.txt');
    expect(entries['frame-007.png']).toEqual(new Uint8Array(100).fill(7));
    expect(strFromU8(entries['README.txt']!)).toBe(turntableReadme);
    // Local header compression method 0 (stored) for the first entry.
    expect(bytes[8]! | (bytes[9]! << 8)).toBe(0);
  });

  it('refuses frames beyond 48 MiB in total', () => {
    const archive = new FrameArchive();
    archive.add(new Uint8Array(maxFrameBytes - 1));
    archive.add(new Uint8Array(1));
    expect(() => archive.add(new Uint8Array(1))).toThrow(frameBytesMessage);
  });

  it.each([
    [0, 'frame-000.png'],
    [35, 'frame-035.png'],
  ])('names frame %i %s', (index, name) => expect(frameName(index)).toBe(name));
});
