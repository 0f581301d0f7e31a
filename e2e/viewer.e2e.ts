import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultPresentationSettings, type PresentationSettings } from '../web/presentation/settings';
import { cubeGlb, rawViewerFile, type GlbOptions } from '../web/presentation/testSnapshots';
import { writeViewerFile } from '../web/presentation/viewerFile';
import { writeViewerLink } from '../web/presentation/viewerLink';
import { openStudio, type Studio } from './browser';

const legacyKey = 'pelmox.key.openai';

function viewerFile(title: string, glb: GlbOptions = {}, settings: Partial<PresentationSettings> = {}): Promise<Blob> {
  return writeViewerFile({
    title,
    settings: { ...defaultPresentationSettings, ...settings },
    camera: { eye: [1.6, 1.1, 2] },
    model: new Blob([cubeGlb(glb)]),
  });
}

/** Share of the element's pixels that look like the cube's orange. */
async function orangeShare(page: Page, selector: string): Promise<number> {
  const png = await page.locator(selector).screenshot();
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    let orange = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i]! > 120 && data[i]! > data[i + 1]! + 40 && data[i]! > data[i + 2]! + 70) orange += 1;
    }
    return orange / (data.length / 4);
  }, png.toString('base64'));
}

const headingShows = (page: Page, title: string) =>
  page.waitForFunction((text) => document.querySelector('.presentation-header h1')?.textContent === text, title);
const errorLine = (page: Page) => page.getByRole('alert');

async function waitForPresentation(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Fit presentation' }).and(page.locator(':enabled')).waitFor();
}

describe('routing between studio and viewer page', () => {
  let studio: Studio;
  beforeAll(async () => {
    studio = await openStudio('?view=1');
  });
  afterAll(async () => {
    await studio?.close();
  });

  it('boots the viewer page with view=1, leaving stored entries and the library alone', async () => {
    const { page } = studio;
    await page.evaluate((key) => localStorage.setItem(key, 'sk-old'), legacyKey);
    await page.reload();
    await headingShows(page, 'Model viewer');
    await page.getByRole('heading', { name: 'A model worth a closer look.' }).waitFor();
    const stored = await page.evaluate(async () => ({
      keys: Object.keys(localStorage),
      databases: (await indexedDB.databases()).map((database) => database.name),
    }));
    expect(stored).toEqual({ keys: [legacyKey], databases: [] });
  });

  it.each(['?view=0', '?view=true', '?view=', '?other=1'])('boots the studio with %s and erases the legacy key', async (query) => {
    const { page } = studio;
    await page.goto(studio.baseUrl + query);
    await page.evaluate((key) => localStorage.setItem(key, 'sk-old'), legacyKey);
    await page.reload();
    await page.locator('.runtime').getByText('Browser workspace').waitFor();
    expect(await page.evaluate((key) => localStorage.getItem(key), legacyKey)).toBeNull();
  });
});

describe('the viewer page', () => {
  let studio: Studio;
  beforeAll(async () => {
    studio = await openStudio('?view=1');
  });
  afterAll(async () => {
    await studio?.close();
  });

  it('opens a compact link, draws its model and offers it as a GLB', async () => {
    const { page } = studio;
    const link = await writeViewerLink(await viewerFile('Orange Cube'), `${studio.baseUrl}somewhere/?stale=1#old`);
    expect(link.startsWith(`${studio.baseUrl}somewhere/?view=1#v1=`)).toBe(true);
    await page.goto(link.replace('/somewhere/', '/'));
    await headingShows(page, 'Orange Cube');
    await waitForPresentation(page);
    expect(await orangeShare(page, '.presentation-canvas')).toBeGreaterThan(0.02);

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download visible model · GLB' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('orange-cube.glb');
    const glb = await download.createReadStream().then(async (stream) => {
      const chunks: Buffer[] = [];
      for await (const chunk of stream) chunks.push(chunk as Buffer);
      return Buffer.concat(chunks);
    });
    expect(glb.subarray(0, 4).toString('latin1')).toBe('glTF');
    await page.getByRole('status').getByText('Export saved.').waitFor();
  });

  it('follows fragment changes without reloading, and empties the page without one', async () => {
    const { page } = studio;
    const first = await writeViewerLink(await viewerFile('First'), studio.baseUrl);
    const second = await writeViewerLink(await viewerFile('Second', { color: [0.1, 0.2, 1, 1] }), studio.baseUrl);
    await page.goto(first);
    await headingShows(page, 'First');
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 1));
    await page.evaluate((hash) => (location.hash = hash), new URL(second).hash);
    await headingShows(page, 'Second');
    await waitForPresentation(page);
    await page.evaluate(() => (location.hash = ''));
    await page.getByRole('heading', { name: 'A model worth a closer look.' }).waitFor();
    await headingShows(page, 'Model viewer');
    expect(await page.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(1);
  });

  it('shows why a broken link cannot open', async () => {
    const { page } = studio;
    await page.goto(`${studio.baseUrl}?view=1#v1=abc+def`);
    await expect(errorLine(page).textContent()).resolves.toBe(
      'This viewer link is invalid or truncated. Ask the sender for a viewer file.',
    );
    await page.getByRole('heading', { name: 'A model worth a closer look.' }).waitFor();

    // A cut that leaves only base64url characters no longer inflates: the same sentence, not the platform's.
    const link = await writeViewerLink(await viewerFile('Cut'), studio.baseUrl);
    await page.goto(`${studio.baseUrl}?view=1`);
    await expect.poll(() => errorLine(page).count()).toBe(0);
    await page.goto(link.slice(0, link.length - 40));
    await expect(errorLine(page).textContent()).resolves.toBe(
      'This viewer link is invalid or truncated. Ask the sender for a viewer file.',
    );
    await expect(page.locator('.presentation-canvas').count()).resolves.toBe(0);
  });

  // The size sentence is for files too short for any header; a short file of text is told it is
  // no viewer file, and a short one with the magic that its metadata leaves no model.
  const notes = (size: number) => Buffer.from('Notes for the robot.\n'.repeat(2).slice(0, size));
  const magicWithMeta2 = (modelBytes: number) => Buffer.from(rawViewerFile('{}', new Uint8Array(modelBytes)));
  it.each([
    ['23 bytes of text', 'Choose a Pelmox viewer file under 25 MB.', notes(23)],
    ['24 bytes of text', 'This is not a Pelmox viewer file.', notes(24)],
    ['25 bytes of text', 'This is not a Pelmox viewer file.', notes(25)],
    ['25 bytes with the magic and 2 bytes of metadata', 'Invalid viewer metadata.', magicWithMeta2(11)],
  ])('tells a chosen file of %s: %s', async (_, sentence, buffer) => {
    const { page } = studio;
    await page.goto(`${studio.baseUrl}?view=1`);
    await page.getByRole('heading', { name: 'A model worth a closer look.' }).waitFor();
    await page.getByLabel('Open a viewer file').setInputFiles({ name: 'notes.pelmoxview', mimeType: 'text/plain', buffer });
    await expect.poll(() => errorLine(page).textContent()).toBe(sentence);
    await expect(page.locator('.presentation-canvas').count()).resolves.toBe(0);
  });

  it('opens a chosen viewer file, and refuses one whose model is animated', async () => {
    const { page } = studio;
    await page.goto(`${studio.baseUrl}?view=1`);
    const chooser = page.getByLabel('Open a viewer file');
    const file = await viewerFile('From a file', {}, { preset: 'sunset' });
    await chooser.setInputFiles({ name: 'cube.pelmoxview', mimeType: 'application/octet-stream', buffer: Buffer.from(await file.arrayBuffer()) });
    await headingShows(page, 'From a file');
    await waitForPresentation(page);
    await expect(page.getByRole('button', { name: 'Warm sunset' }).getAttribute('aria-pressed')).resolves.toBe('true');
    await expect(chooser.inputValue()).resolves.toBe('');

    const animated = await viewerFile('Animated', { edit: (manifest) => void (manifest.animations = [{ channels: [], samplers: [] }]) });
    await chooser.setInputFiles({ name: 'animated.pelmoxview', mimeType: 'application/octet-stream', buffer: Buffer.from(await animated.arrayBuffer()) });
    await expect(errorLine(page).textContent()).resolves.toBe(
      'Export a static mesh first; animation, rigs, morphs and GPU instances are not imported.',
    );
    await headingShows(page, 'Model viewer');
  });
});

