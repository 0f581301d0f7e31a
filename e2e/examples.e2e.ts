import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/**
 * The explore section and the Scene JSON editor on the built studio: quick samples and library
 * examples load as one revision each, the library filters, edited JSON commits, broken JSON
 * changes nothing, and the example pictures are served with the page.
 */

let studio: Studio | undefined;

afterEach(async () => {
  await studio?.close();
  studio = undefined;
});

const primaryButton = (page: Page) => page.locator('.panel button.primary');
const sample = (page: Page, text: string) => page.locator('.samples button', { hasText: text });
const historySummary = (page: Page) => page.locator('.history-section summary');
const historyPrompts = (page: Page) => page.locator('ol.history .revision-prompt').allTextContents();
const stageTitle = (page: Page) => page.locator('.stage-header h1');
const statusLine = (page: Page) => page.locator('.stage-header .status-line');
const errorLine = (page: Page) => page.locator('aside.panel > .error[role="alert"]');
const gallery = (page: Page) => page.locator('details.example-gallery');
const cardNames = (page: Page) => page.locator('.example-grid button strong').allTextContents();
const jsonButton = (page: Page) => page.getByRole('button', { name: 'Scene JSON', exact: true });
const jsonText = (page: Page) => page.getByRole('textbox', { name: 'Scene JSON' });
const undoButton = (page: Page) => page.getByRole('button', { name: 'Undo', exact: true });

async function openReady(): Promise<Page> {
  studio = await openStudio();
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect.poll(() => primaryButton(page).isEnabled()).toBe(true);
  return page;
}

const waitForRevisions = (page: Page, count: number) =>
  expect.poll(() => historySummary(page).textContent()).toBe(`Revision history · ${count}`);

/** Waits until the task has ended: the samples are enabled again. */
const waitIdle = (page: Page) => expect.poll(() => sample(page, 'Desk lamp').isEnabled()).toBe(true);

describe('examples and the Scene JSON editor', () => {
  it('loads a quick sample as one revision named after it, and a second over it that Undo takes back', async () => {
    const page = await openReady();
    expect(await page.locator('.samples button').allTextContents()).toEqual(['↟Retro rocket', '◠Desk lamp', '⊖Boolean block']);
    await expect.poll(() => jsonButton(page).isDisabled()).toBe(true);

    await sample(page, 'Boolean block').click();
    await waitForRevisions(page, 1);
    expect(await stageTitle(page).textContent()).toBe('Bored block');
    expect(await statusLine(page).textContent()).toMatch(/^3 parts · /);
    await historySummary(page).click();
    expect(await historyPrompts(page)).toEqual(['Boolean example']);

    await waitIdle(page);
    await sample(page, 'Desk lamp').click();
    await waitForRevisions(page, 2);
    expect(await historyPrompts(page)).toEqual(['Boolean example', 'Lamp example']);
    // The project kept the name it took from its first model.
    expect(await stageTitle(page).textContent()).toBe('Bored block');
    await waitIdle(page);
    await undoButton(page).click();
    await expect.poll(() => statusLine(page).textContent()).toMatch(/^3 parts · /);
  });

  it('filters the model library by search text and category and loads a card', async () => {
    const page = await openReady();
    const summary = gallery(page).locator('summary');
    expect(await summary.textContent()).toBe('Model library · 12 more examples');
    await summary.click();
    expect(await cardNames(page)).toHaveLength(12);

    const search = page.getByLabel('Find an example');
    expect(await search.getAttribute('placeholder')).toBe('Characters, balls, vehicles…');
    await search.fill('ball');
    expect(await cardNames(page)).toEqual(['Basketball', 'Football', 'Tennis racket']);

    const filters = page.getByRole('group', { name: 'Example categories' });
    await filters.getByRole('button', { name: 'Sports' }).click();
    expect(await filters.getByRole('button', { name: 'Sports' }).getAttribute('aria-pressed')).toBe('true');
    await search.fill('robot');
    expect(await cardNames(page)).toEqual([]);
    expect(await gallery(page).textContent()).toContain('No examples match. Try another name or category.');

    await filters.getByRole('button', { name: 'Cartoons' }).click();
    await search.fill('');
    expect(await cardNames(page)).toEqual(['Sunny duck', 'Pocket dinosaur', 'Toy car', 'Storybook castle']);
    await page.getByRole('button', { name: 'Load Storybook castle' }).click();
    await waitForRevisions(page, 1);
    expect(await stageTitle(page).textContent()).toBe('Storybook castle');
    expect(await statusLine(page).textContent()).toMatch(/^13 parts · /);
    await historySummary(page).click();
    expect(await historyPrompts(page)).toEqual(['Storybook castle example']);
  });

  it('commits edited JSON as a revision, and shows broken JSON in the error line without changing anything', async () => {
    const page = await openReady();
    await sample(page, 'Boolean block').click();
    await waitForRevisions(page, 1);
    await waitIdle(page);

    await jsonButton(page).click();
    const loaded = await jsonText(page).inputValue();
    const doc = JSON.parse(loaded) as { name: string; nodes: { id: string; material: { color: string } }[] };
    expect(doc.name).toBe('Bored block');
    expect(loaded).toBe(JSON.stringify(doc, null, 2));

    await jsonText(page).fill(loaded.replace('"#ef9b55"', '"#3366ff"'));
    await page.getByRole('button', { name: 'Apply JSON' }).click();
    await waitForRevisions(page, 2);
    await historySummary(page).click();
    expect(await historyPrompts(page)).toEqual(['Boolean example', 'Manual JSON edit']);
    const applied = JSON.parse(await jsonText(page).inputValue()) as typeof doc;
    expect(applied.nodes[0]?.id).toBe(doc.nodes[0]?.id);
    expect(applied.nodes[0]?.material.color).toBe('#3366ff');

    await waitIdle(page);
    await jsonText(page).fill('{"nodes": [{"type": "box"}');
    await page.getByRole('button', { name: 'Apply JSON' }).click();
    await expect
      .poll(() => errorLine(page).textContent())
      .toBe('The Scene JSON is not valid at line 1, column 27: the text ends before every { and [ is closed.');
    expect(await historySummary(page).textContent()).toBe('Revision history · 2');
    expect(await jsonText(page).inputValue()).toBe('{"nodes": [{"type": "box"}');

    // Undo brings the older document back into the editor, over what was typed.
    await waitIdle(page);
    await undoButton(page).click();
    await expect.poll(async () => (JSON.parse(await jsonText(page).inputValue()) as typeof doc).nodes[0]?.material.color).toBe('#ef9b55');

    await page.getByRole('button', { name: 'Close', exact: true }).click();
    expect(await jsonText(page).count()).toBe(0);
  });

  it('serves each example picture as a 480 × 400 RGBA PNG that the cards show', async () => {
    const page = await openReady();
    const response = await page.request.get(new URL('examples/robot.png', studio!.baseUrl).href);
    expect(response.status()).toBe(200);
    expect(response.headers()['content-type']).toBe('image/png');
    const png = await response.body();
    expect([...png.subarray(1, 4)].map((byte) => String.fromCharCode(byte)).join('')).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([480, 400, 8, 6]);

    await gallery(page).locator('summary').click();
    const picture = page.getByRole('button', { name: 'Load Basketball' }).locator('img');
    await picture.scrollIntoViewIfNeeded();
    await expect.poll(() => picture.evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth)).toBe(480);
  });

  it('brings an error into view when the panel is scrolled away from its line', async () => {
    const page = await openReady();
    await sample(page, 'Retro rocket').click();
    await waitForRevisions(page, 1);
    await waitIdle(page);
    await page.getByRole('group', { name: 'Model parts' }).locator('button').first().click();
    await page.getByRole('region', { name: 'Selection tools' }).getByRole('button', { name: 'Lock selected' }).click();
    await waitForRevisions(page, 2);
    await waitIdle(page);

    // The panel scrolled down to the gallery; the example would replace the locked part.
    await gallery(page).locator('summary').click();
    const card = page.getByRole('button', { name: 'Load Basketball' });
    await card.scrollIntoViewIfNeeded();
    await card.click();
    await expect.poll(() => errorLine(page).textContent()).toMatch(/^Locked part cannot change: /);
    const inView = () =>
      errorLine(page).evaluate((line) => {
        const panel = line.closest('.panel')!.getBoundingClientRect();
        const box = line.getBoundingClientRect();
        return box.top >= panel.top && box.bottom <= panel.bottom;
      });
    await expect.poll(inView).toBe(true);
  });
});
