import type { Locator, Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';
import { afterFrames } from './studioSteps';

/**
 * The library dialog on the built studio: new projects and switching between them, trash and
 * restore, recovering a checkpoint, lists that follow another tab's changes, and Escape.
 */

const dialog = (page: Page) => page.locator('dialog.library');
const inDialog = (page: Page, name: string | RegExp) => dialog(page).getByRole('button', { name, exact: typeof name === 'string' });
const cards = (page: Page) => dialog(page).locator('.library-card');
const cardNames = (page: Page) => cards(page).locator('h3').allTextContents();
const card = (page: Page, name: string) => cards(page).filter({ has: page.locator('h3', { hasText: new RegExp(`^${name}$`) }) });
const projectName = (page: Page) => page.getByLabel('Project name');
const historySummary = (page: Page) => page.locator('.history-section summary');

/** Waits until the workspace has a project open and everything it holds is saved. */
async function settled(page: Page): Promise<void> {
  await page.locator('.workspace-header input:enabled').waitFor();
  await page.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
}

async function openLibrary(page: Page): Promise<void> {
  await page.locator('.workspace-header').getByRole('button', { name: 'Projects', exact: true }).click();
  await dialog(page).waitFor();
  await expect.poll(() => dialog(page).getByRole('heading', { name: 'Your library' }).isVisible()).toBe(true);
}

/** The card's date line, e.g. "12/13/2026, 8:22:10 PM · Current". */
const cardLine = (entry: Locator) => entry.locator('p.help').textContent();

describe('the library dialog', () => {
  let studio: Studio;
  let page: Page;
  let robotName: string;

  beforeAll(async () => {
    studio = await openStudio();
    page = studio.page;
    await page.setViewportSize({ width: 1400, height: 900 });
    await settled(page);
    // A model, then a manual edit: the save of the edit keeps the model as a recovery checkpoint.
    await page.getByLabel('What would you like to make?').fill('a robot');
    await page.getByRole('button', { name: 'Generate model ↗' }).click();
    await historySummary(page).filter({ hasText: /^Revision history · 1$/ }).waitFor();
    await settled(page);
    await page.getByRole('group', { name: 'Model parts' }).locator('button', { hasText: /^◇ Antenna light/ }).click();
    await page.keyboard.press('Delete');
    await historySummary(page).filter({ hasText: /^Revision history · 2$/ }).waitFor();
    await settled(page);
    robotName = await projectName(page).inputValue();
  });

  afterAll(async () => {
    await studio?.close();
  });

  it('lists the open project as current, with its move to trash refused', async () => {
    await openLibrary(page);
    await expect.poll(() => cardNames(page)).toEqual([robotName]);
    expect(await cardLine(card(page, robotName))).toMatch(/ · Current$/);
    const trash = card(page, robotName).getByRole('button', { name: 'Move to trash' });
    expect(await trash.isDisabled()).toBe(true);
    expect(await trash.getAttribute('title')).toBe('Open another project before moving the current project to trash');
    expect(await dialog(page).locator('.library-storage').textContent()).toMatch(/MB of device storage used/);
  });

  it('lists the checkpoints of the open project and recovers one as a new revision', async () => {
    await inDialog(page, 'Recovery').click();
    expect(await inDialog(page, 'Recovery').getAttribute('aria-pressed')).toBe('true');
    expect(await dialog(page).locator('p.help', { hasText: 'Recent saved versions of' }).textContent()).toBe(
      `Recent saved versions of ${robotName}. Recovering a version is undoable.`,
    );
    const entries = dialog(page).locator('.recovery-list li');
    await expect.poll(() => entries.count()).toBe(1);
    expect(await entries.first().textContent()).toMatch(/ · a robotRecover save 1$/);
    await inDialog(page, 'Recover save 1').click();
    await dialog(page).waitFor({ state: 'detached' });
    await expect.poll(() => historySummary(page).textContent()).toBe('Revision history · 3');
    expect(await page.locator('.workspace-header .notice').textContent()).toBe(
      'Recovered save. Undo returns to your previous work.',
    );
    await settled(page);
  });

  it('creates a new project and switches back to the first', async () => {
    await openLibrary(page);
    await inDialog(page, 'New project').click();
    await dialog(page).waitFor({ state: 'detached' });
    await settled(page);
    expect(await projectName(page).inputValue()).toBe('Untitled project');

    await openLibrary(page);
    await expect.poll(() => cardNames(page)).toEqual(['Untitled project', robotName]);
    expect(await cardLine(card(page, 'Untitled project'))).toMatch(/ · Current$/);
    await inDialog(page, `Open ${robotName}`).click();
    await dialog(page).waitFor({ state: 'detached' });
    await settled(page);
    expect(await projectName(page).inputValue()).toBe(robotName);
    expect(await historySummary(page).textContent()).toBe('Revision history · 3');
  });

  it('moves a project to trash and restores it', async () => {
    await openLibrary(page);
    await card(page, 'Untitled project').getByRole('button', { name: 'Move to trash' }).click();
    await expect.poll(() => cardNames(page)).toEqual([robotName]);

    await dialog(page).getByLabel('Show trash').check();
    await expect.poll(() => cardNames(page)).toEqual(['Untitled project']);
    expect(await card(page, 'Untitled project').getByRole('button').allTextContents()).toEqual(['Restore project']);
    await inDialog(page, 'Restore project').click();
    await expect.poll(() => dialog(page).locator('p.help', { hasText: 'No projects found.' }).count()).toBe(1);

    await dialog(page).getByLabel('Show trash').uncheck();
    await expect.poll(() => cardNames(page)).toEqual(['Untitled project', robotName]);
    await dialog(page).getByLabel('Search library').fill('UNTITLED');
    await expect.poll(() => cardNames(page)).toEqual(['Untitled project']);
    await dialog(page).getByLabel('Search library').fill('');
  });

  it('reloads its lists when another tab changes the library', async () => {
    const other = await studio.context.newPage();
    try {
      await other.goto(studio.baseUrl);
      await settled(other);
      await openLibrary(other);
      await inDialog(other, 'New project').click();
      await dialog(other).waitFor({ state: 'detached' });
      await settled(other);
    } finally {
      await other.close();
    }
    // Nothing was touched in this tab's open dialog.
    await expect.poll(() => cardNames(page)).toEqual(['Untitled project', 'Untitled project', robotName]);
  });

  it('closes on Escape, except while it is working', async () => {
    // Held builds keep the recovery busy until Escape has had its chance.
    const held: Route[] = [];
    await page.route('**/assets/build.worker*.js', (route) => void held.push(route));
    try {
      await inDialog(page, 'Recovery').click();
      await inDialog(page, 'Recover save 1').click();
      await expect.poll(() => inDialog(page, 'Close library').isDisabled()).toBe(true);
      await expect.poll(() => held.length).toBeGreaterThan(0);
      await page.keyboard.press('Escape');
      await afterFrames(page, 5);
      expect(await dialog(page).isVisible()).toBe(true);
      expect(await inDialog(page, 'Close library').isDisabled()).toBe(true);
    } finally {
      await page.unroute('**/assets/build.worker*.js');
      await Promise.all(held.map((route) => route.continue().catch(() => undefined)));
    }
    // The recovery ends, and closes the dialog as every successful recovery does.
    await dialog(page).waitFor({ state: 'detached' });
    await expect.poll(() => historySummary(page).textContent()).toBe('Revision history · 4');

    await openLibrary(page);
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
  });

  it('inserts a stored component into the model, and trashes and restores it', async () => {
    // A component stored by another window: its change notice reloads the open dialog.
    await openLibrary(page);
    await page.evaluate(async () => {
      const opening = indexedDB.open('pelmox-library');
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        opening.onsuccess = () => resolve(opening.result);
        opening.onerror = () => reject(opening.error);
      });
      const transaction = db.transaction('components', 'readwrite');
      transaction.objectStore('components').put({
        id: 'wheel',
        name: 'Wheel',
        doc: { version: 2, name: 'Wheel', units: 'm', nodes: [{ id: 'tyre', type: 'box', name: 'Tyre' }] },
        createdAt: Date.now(),
      });
      await new Promise((resolve) => (transaction.oncomplete = resolve));
      db.close();
      new BroadcastChannel('pelmox-library').postMessage('changed');
    });
    await inDialog(page, 'Components').click();
    await expect.poll(() => cardNames(page)).toEqual(['Wheel']);
    expect(await card(page, 'Wheel').locator('.thumbnail-placeholder').getAttribute('aria-label')).toBe('Preview not available');

    await card(page, 'Wheel').getByRole('button', { name: 'Move to trash' }).click();
    await expect.poll(() => dialog(page).locator('p.help', { hasText: 'No components found.' }).count()).toBe(1);
    await dialog(page).getByLabel('Show trash').check();
    await inDialog(page, 'Restore component').click();
    await dialog(page).getByLabel('Show trash').uncheck();
    await expect.poll(() => cardNames(page)).toEqual(['Wheel']);

    await inDialog(page, 'Insert Wheel').click();
    await dialog(page).waitFor({ state: 'detached' });
    await expect.poll(() => historySummary(page).textContent()).toBe('Revision history · 5');
    const parts = page.getByRole('group', { name: 'Model parts' });
    expect(await parts.locator('button', { hasText: /^▱ Wheel/ }).getAttribute('aria-pressed')).toBe('true');
    expect(await parts.locator('button', { hasText: /^◇ Tyre/ }).count()).toBe(1);
  });
});
