import { randomBytes } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultPresentationSettings } from './settings';
import { cubeGlb, rawViewerFile } from './testSnapshots';
import { writeViewerFile } from './viewerFile';
import { decodeBase64Url, encodeBase64Url, readCapped, readViewerLink, viewerLinkMessages, writeViewerLink } from './viewerLink';

const snapshotFile = (model: Uint8Array<ArrayBuffer>, title = 'Cube') =>
  writeViewerFile({ title, settings: { ...defaultPresentationSettings, preset: 'dramatic' }, camera: { eye: [2, 1, 2] }, model: new Blob([model]) });

async function deflate(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
}

function streamOf(chunks: Uint8Array[], onCancel = () => {}): ReadableStream<Uint8Array> {
  return new ReadableStream({
    pull(controller) {
      const next = chunks.shift();
      if (next) controller.enqueue(next);
      else controller.close();
    },
    cancel: onCancel,
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('base64url', () => {
  it('uses "-" and "_" and no padding, and decodes its own text', () => {
    const bytes = Uint8Array.from([0xfb, 0xff, 0xbf, 0x01]);
    expect(encodeBase64Url(bytes)).toBe('-_-_AQ');
    expect(decodeBase64Url('-_-_AQ')).toEqual(bytes);
  });
});

describe('viewer links', () => {
  it('carries the whole viewer file in the fragment, replacing query and fragment of the base', async () => {
    const glb = cubeGlb();
    const link = await writeViewerLink(await snapshotFile(glb), 'https://viewer.example/app/?lang=en#top');
    expect(link).toMatch(/^https:\/\/viewer\.example\/app\/\?view=1#v1=[A-Za-z0-9_-]+$/);
    const snapshot = await readViewerLink(new URL(link).hash);
    expect(snapshot).toMatchObject({ title: 'Cube', settings: { preset: 'dramatic' }, camera: { eye: [2, 1, 2] } });
    expect(new Uint8Array(await snapshot.model.arrayBuffer())).toEqual(glb);
  });

  it('refuses a file that deflates to more than 8,800 bytes, and a link longer than 12,000 characters', async () => {
    await expect(writeViewerLink(await snapshotFile(randomBytes(9000)), 'https://v.example/')).rejects.toThrow(viewerLinkMessages.tooLarge);
    // About 8,600 deflated bytes: within the byte cap, about 11,500 characters of text.
    const file = await snapshotFile(randomBytes(8500));
    await expect(writeViewerLink(file, 'https://v.example/')).resolves.toMatch(/^https:/);
    await expect(writeViewerLink(file, `https://v.example/${'p'.repeat(600)}`)).rejects.toThrow(viewerLinkMessages.tooLarge);
  });

  it.each([
    ['a "+"', '#v1=ab+c'],
    ['a "/"', '#v1=ab/c'],
    ['padding', '#v1=abc='],
    ['no "v1=" prefix', '#abcd'],
    ['another version', '#v2=abcd'],
    ['no data', '#v1='],
    ['a blank', '#v1=ab cd'],
    ['more than 12,000 characters', '#v1=' + 'A'.repeat(11997)],
  ])('refuses a fragment with %s', async (_, fragment) => {
    await expect(readViewerLink(fragment)).rejects.toThrow(viewerLinkMessages.invalid);
  });

  it.each([
    ['five characters, which cannot be base64', '#v1=AAAAA'],
    ['base64 of data that is not zlib', '#v1=' + encodeBase64Url(Uint8Array.of(1, 2, 3, 4, 5, 6))],
  ])('refuses a link of %s with its own sentence, not the decoder\'s', async (_, fragment) => {
    await expect(readViewerLink(fragment)).rejects.toThrow(viewerLinkMessages.invalid);
  });

  it('reads a truncated link as a failure, never as a partial snapshot', async () => {
    const link = await writeViewerLink(await snapshotFile(cubeGlb()), 'https://v.example/');
    const fragment = new URL(link).hash;
    await expect(readViewerLink(fragment.slice(0, fragment.length - 20))).rejects.toThrow();
  });

  it('reads inflated data that is not a viewer file as the file reader refuses it', async () => {
    const fragment = '#v1=' + encodeBase64Url(await deflate(new TextEncoder().encode('just some text, not a viewer file')));
    await expect(readViewerLink(fragment)).rejects.toThrow('This is not a Pelmox viewer file.');
    const tiny = '#v1=' + encodeBase64Url(await deflate(rawViewerFile('{}', new Uint8Array(0))));
    await expect(readViewerLink(tiny)).rejects.toThrow('Choose a Pelmox viewer file under 25 MB.');
  });

  it('says so on a platform without compression streams', async () => {
    vi.stubGlobal('CompressionStream', undefined);
    vi.stubGlobal('DecompressionStream', undefined);
    await expect(writeViewerLink(new Blob(['x']), 'https://v.example/')).rejects.toThrow(viewerLinkMessages.cannotWrite);
    await expect(readViewerLink('#v1=AAAA')).rejects.toThrow(viewerLinkMessages.cannotRead);
  });
});

describe('readCapped', () => {
  it('joins the chunks up to the limit and fails as soon as one byte more arrives', async () => {
    const chunks = () => [Uint8Array.of(1, 2), Uint8Array.of(3), Uint8Array.of(4, 5)];
    await expect(readCapped(streamOf(chunks()), 5)).resolves.toEqual(Uint8Array.of(1, 2, 3, 4, 5));
    const cancel = vi.fn();
    await expect(readCapped(streamOf(chunks(), cancel), 4)).rejects.toThrow(viewerLinkMessages.tooLarge);
    expect(cancel).toHaveBeenCalled();
  });

  it("ends a waiting read with the signal's abort error and cancels the stream", async () => {
    const cancel = vi.fn();
    const endless = new ReadableStream<Uint8Array>({ cancel });
    const controller = new AbortController();
    const reading = readCapped(endless, 10, controller.signal);
    const reason = new DOMException('Stopped', 'AbortError');
    controller.abort(reason);
    await expect(reading).rejects.toBe(reason);
    expect(cancel).toHaveBeenCalled();
    await expect(readCapped(streamOf([]), 10, AbortSignal.abort(reason))).rejects.toBe(reason);
  });
});
