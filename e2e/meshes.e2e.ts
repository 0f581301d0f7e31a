import type { Page, Route } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/**
 * Imported meshes on the built studio: a binary STL from Debian's assimp-testmodels through the
 * import panel's file field, a cancelled import, and a polygon reduction reviewed and applied.
 */

const spider = '/usr/share/assimp/models/STL/Spider_binary.stl';
const importWorkerScript = '**/assets/import.worker*.js';

let studio: Studio | undefined;

afterEach(async () => {
  await studio?.close();
  studio = undefined;
});

const primaryButton = (page: Page) => page.locator('.panel button.primary');
const historySummary = (page: Page) => page.locator('.history-section summary');
const historyPrompts = (page: Page) => page.locator('ol.history .revision-prompt').allTextContents();
const noticeLine = (page: Page) => page.locator('aside.panel > .notice[role="status"]');
const errorLine = (page: Page) => page.locator('aside.panel > .error[role="alert"]');
const partsList = (page: Page) => page.getByRole('group', { name: 'Model parts' });
const reviewDialog = (page: Page) => page.getByRole('dialog', { name: 'Review polygon reduction' });

/** The asset ids the library holds, read from the page's own database. */
const storedAssetIds = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<string[]>((resolve, reject) => {
        const request = indexedDB.open('pelmox-library');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const keys = request.result.transaction('assets').objectStore('assets').getAllKeys();
          keys.onsuccess = () => resolve(keys.result.map(String));
          keys.onerror = () => reject(keys.error);
        };
      }),
  );

async function openEmptyStudio(): Promise<Page> {
  studio = await openStudio();
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect.poll(() => primaryButton(page).isEnabled()).toBe(true);
  await page.getByText('Import GLB / STL / OBJ', { exact: true }).click();
  return page;
}

async function chooseSpider(page: Page): Promise<void> {
  await page.getByLabel('Model file').setInputFiles(spider);
  await expect.poll(() => page.locator('.import-file').textContent()).toBe('Spider_binary.stl · 0.1 MB');
  expect(await page.getByLabel('Source units').inputValue()).toBe('mm');
  expect(await page.getByLabel('Source up axis').inputValue()).toBe('z');
}

describe('imported meshes', () => {
  it('imports an STL as one revision, cancels a second import, and applies a reviewed reduction', async () => {
    const page = await openEmptyStudio();

    // A first import adds one mesh part as one revision, selected.
    await chooseSpider(page);
    await page.getByRole('button', { name: 'Import model' }).click();
    await expect
      .poll(() => noticeLine(page).textContent())
      .toBe('Imported geometry and materials. Original source stored with the asset.');
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    await historySummary(page).click();
    expect(await historyPrompts(page)).toEqual(['Imported Spider_binary.stl']);
    expect(await partsList(page).locator('button').allTextContents()).toEqual([expect.stringMatching(/^◇ Spider_binary/)]);
    const [sourceId] = await storedAssetIds(page);
    expect(await storedAssetIds(page)).toHaveLength(1);

    // A file of another kind is refused and the earlier choice stays.
    await chooseSpider(page);
    await page.getByLabel('Model file').setInputFiles({ name: 'model.fbx', mimeType: 'application/octet-stream', buffer: Buffer.from('fbx') });
    await expect.poll(() => errorLine(page).textContent()).toBe('Choose a GLB, STL or OBJ file under 25 MB.');
    expect(await page.locator('.import-file').textContent()).toBe('Spider_binary.stl · 0.1 MB');

    // A second import held at its worker script is cancelled: the notice, and no revision.
    const held: Route[] = [];
    await page.route(importWorkerScript, (route) => void held.push(route));
    await page.getByRole('button', { name: 'Import model' }).click();
    await expect.poll(() => page.getByText('Reading and validating mesh…').isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Cancel import' }).click();
    await expect.poll(() => noticeLine(page).textContent()).toBe('Model import canceled. Your current model is unchanged.');
    await page.unroute(importWorkerScript);
    await Promise.all(held.map((route) => route.abort().catch(() => undefined)));
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    expect(await errorLine(page).count()).toBe(0);

    // The imported part is still selected: reduce it to a quarter, review and apply.
    await page.getByText('Reduce mesh polygons', { exact: true }).click();
    await page.getByLabel('Reduction amount').selectOption('0.25');
    await page.getByRole('button', { name: 'Preview polygon reduction' }).click();
    const review = reviewDialog(page);
    await expect.poll(() => review.isVisible()).toBe(true);
    const counts = (await review.locator('.review-intro').textContent())?.match(/^([\d,]+) → ([\d,]+) triangles\. /);
    const [source, reduced] = [Number(counts?.[1]?.replace(/,/g, '')), Number(counts?.[2]?.replace(/,/g, ''))];
    expect(source).toBe(1368);
    expect(reduced).toBeGreaterThan(0);
    expect(reduced).toBeLessThan(source);
    expect(await review.getByRole('button', { name: 'Reduced mesh', exact: true }).getAttribute('aria-pressed')).toBe('true');
    const apply = review.getByRole('button', { name: 'Apply reduced mesh' });
    await expect.poll(() => apply.isEnabled()).toBe(true);
    // The stored source shows too; each switch waits for its view before Apply is offered again.
    await review.getByRole('button', { name: 'Original mesh', exact: true }).click();
    expect(await review.getByRole('button', { name: 'Original mesh', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await expect.poll(() => apply.isEnabled()).toBe(true);
    await review.getByRole('button', { name: 'Reduced mesh', exact: true }).click();
    await expect.poll(() => apply.isEnabled()).toBe(true);
    await apply.click();
    await expect.poll(() => review.count()).toBe(0);

    expect(await historySummary(page).textContent()).toBe('Revision history · 2');
    expect(await historyPrompts(page)).toEqual(['Imported Spider_binary.stl', 'Reduced mesh polygons']);
    const stored = await storedAssetIds(page);
    expect(stored).toHaveLength(2);
    expect(stored).toContain(sourceId);
    expect(await errorLine(page).count()).toBe(0);
  });
});
