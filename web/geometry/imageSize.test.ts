import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { sniffImageSize } from './imageSize';

/** Images of Debian's assimp-testmodels package, read where it installs them. */
const assimpFile = (path: string) => new Uint8Array(readFileSync(`/usr/share/assimp/models/${path}`));

const refused = 'Textures must be embedded PNG or JPEG images.';

describe('sniffImageSize', () => {
  it.each<[string, string, [number, number]]>([
    ['Collada/teapots_reference.png', 'image/png', [640, 480]],
    ['OBJ/SpiderTex.jpg', 'image/jpeg', [249, 250]],
    ['OBJ/engineflare1.jpg', 'image/jpeg', [128, 128]], // progressive (C2)
  ])('reads %s', (path, type, size) => {
    expect(sniffImageSize(assimpFile(path), type)).toEqual(size);
  });

  it('skips fill bytes and marker-only segments before the frame', () => {
    const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xff, 0xd0, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc1, 0, 8, 8, 0, 3, 0, 5, 1, 0]);
    expect(sniffImageSize(jpeg, 'image/jpeg')).toEqual([5, 3]);
  });

  it.each<[string, Uint8Array, string]>([
    ['a PNG declared as JPEG', assimpFile('Collada/teapots_reference.png'), 'image/jpeg'],
    ['a WebP', new TextEncoder().encode('RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\0\0\0'), 'image/webp'],
    ['a JPEG whose scan starts before any frame', new Uint8Array([0xff, 0xd8, 0xff, 0xda, 0, 2, 0, 0]), 'image/jpeg'],
    ['a JPEG segment running past the end', new Uint8Array([0xff, 0xd8, 0xff, 0xc0, 0, 40, 8, 0, 1]), 'image/jpeg'],
    ['a PNG cut before its size', assimpFile('Collada/teapots_reference.png').slice(0, 23), 'image/png'],
  ])('refuses %s', (_, bytes, type) => {
    expect(() => sniffImageSize(bytes, type)).toThrow(refused);
  });
});
