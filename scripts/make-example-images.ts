/**
 * Renders the gallery pictures of the example models: each example is built by the studio's
 * own build worker and drawn with three.js in headless chromium, then written as an 8-bit
 * RGBA PNG to web/examples/<id>.png. Run with `npx tsx scripts/make-example-images.ts`.
 */
import { mkdir, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { zlibSync } from 'fflate';
import { openFolder } from '../e2e/browser';
import { buildHarness } from '../e2e/harness';
import { exampleTemplates } from '../web/scene/examples';

const pictureWidth = 480;
const pictureHeight = 400;

const outputFolder = fileURLToPath(new URL('../web/examples/', import.meta.url));

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = (crcTable[(c ^ byte) & 0xff] ?? 0) ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  out.set(new TextEncoder().encode(type), 4);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** A PNG of colour type 6 (RGBA), bit depth 8, every row unfiltered. */
function encodeRgbaPng(width: number, height: number, rgba: Uint8Array): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = new Uint8Array(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) {
    rows.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
  }
  const parts = [
    new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlibSync(rows, { level: 9 })),
    chunk('IEND', new Uint8Array(0)),
  ];
  const png = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    png.set(part, offset);
    offset += part.length;
  }
  return png;
}

async function main(): Promise<void> {
  const harness = await buildHarness('example-images-harness.ts');
  try {
    const studio = await openFolder(harness.folder);
    try {
      await studio.page.waitForFunction(() => 'renderExample' in window);
      await mkdir(outputFolder, { recursive: true });
      for (const { id } of exampleTemplates) {
        const encoded = await studio.page.evaluate(
          ([example, width, height]) =>
            (window as unknown as { renderExample(id: string, w: number, h: number): Promise<string> }).renderExample(example, width, height),
          [id, pictureWidth, pictureHeight] as const,
        );
        const rgba = new Uint8Array(Buffer.from(encoded, 'base64'));
        // The card shows the picture on an opaque background whatever the page behind it.
        for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
        await writeFile(`${outputFolder}${id}.png`, encodeRgbaPng(pictureWidth, pictureHeight, rgba));
        console.log(`web/examples/${id}.png`);
      }
    } finally {
      await studio.close();
    }
  } finally {
    await harness.remove();
  }
}

await main();
