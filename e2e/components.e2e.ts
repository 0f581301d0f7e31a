import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/**
 * Reusable components on the built studio: a selected part saved under a typed name with its
 * picture, listed in the library's Components tab, and inserted back as one revision.
 */

const dialog = (page: Page) => page.locator('dialog.library');
const historySummary = (page: Page) => page.locator('.history-section summary');
const partEntry = (page: Page, title: RegExp) =>
  page.getByRole('group', { name: 'Model parts' }).locator('button', { hasText: title });
const nameField = (page: Page) => page.getByLabel('Component name', { exact: true });
const saveButton = (page: Page) => page.getByRole('button', { name: 'Save component', exact: true });

async function settled(page: Page): Promise<void> {
  await page.locator('.workspace-header input:enabled').waitFor();
  await page.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
}

describe('reusable components', () => {
  let studio: Studio;
  let page: Page;

  beforeAll(async () => {
    studio = await openStudio();
    page = studio.page;
    await page.setViewportSize({ width: 1400, height: 900 });
    await settled(page);
    await page.getByLabel('What would you like to make?').fill('a robot');
    await page.getByRole('button', { name: 'Generate model ↗' }).click();
    await historySummary(page).filter({ hasText: /^Revision history · 1$/ }).waitFor();
    await settled(page);
  });

  afterAll(async () => {
    await studio?.close();
  });

  it('offers the name field and button only once a part is selected', async () => {
    expect(await nameField(page).isDisabled()).toBe(true);
    expect(await saveButton(page).isDisabled()).toBe(true);
    expect(await nameField(page).getAttribute('placeholder')).toBe('Reusable part or group');

    await partEntry(page, /^◇ Head/).click();
    await expect.poll(() => saveButton(page).isEnabled()).toBe(true);
    expect(await nameField(page).getAttribute('placeholder')).toBe('Head');
    expect(await nameField(page).getAttribute('maxlength')).toBe('80');
  });

  it('saves the selected part under the typed name and clears the field', async () => {
    await nameField(page).fill('Robot head');
    await saveButton(page).click();
    const notice = page.getByRole('status').filter({ hasText: 'Component saved.' });
    await notice.waitFor();
    expect(await notice.textContent()).toBe('Component saved. Open Projects → Components to insert an independent copy.');
    expect(await nameField(page).inputValue()).toBe('');
    expect(await page.locator('aside.panel [role="alert"]').count()).toBe(0);
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
  });

  it('lists the component with its picture and inserts it as one revision', async () => {
    await page.locator('.workspace-header').getByRole('button', { name: 'Projects', exact: true }).click();
    await dialog(page).waitFor();
    await dialog(page).getByRole('button', { name: 'Components', exact: true }).click();
    const card = dialog(page).locator('.library-card').filter({ has: page.locator('h3', { hasText: /^Robot head$/ }) });
    await card.waitFor();

    const picture = card.locator('img.library-thumbnail');
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(240);
    expect(await picture.evaluate((img: HTMLImageElement) => img.naturalHeight)).toBe(160);
    expect(await picture.getAttribute('alt')).toBe('Robot head preview');

    await card.getByRole('button', { name: 'Insert Robot head', exact: true }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await expect.poll(() => historySummary(page).textContent()).toBe('Revision history · 2');
    expect(await page.locator('.revision-prompt').allTextContents()).toContain('Inserted Robot head');

    // The copy is the new last root, selected, and holds a head of its own.
    const group = partEntry(page, /^▱ Robot head/);
    expect(await group.getAttribute('aria-pressed')).toBe('true');
    expect(await partEntry(page, /^◇ Head/).count()).toBe(2);
  });
});
