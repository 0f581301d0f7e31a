import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/**
 * The message lines of the built studio: wherever the user acted, in the left panel and in
 * every dialog, a new message lands where it can be read; and a message of one project never
 * follows the user into another.
 */

let studio: Studio;
let page: Page;
let robotName = '';

const panel = () => page.locator('aside.panel');
const studioError = () => page.locator('aside.panel > .error[role="alert"]');
const studioNotice = () => page.locator('aside.panel > .notice[role="status"]');
const library = () => page.locator('dialog.library');
const presentation = () => page.locator('dialog.presentation-dialog');
const printing = () => page.locator('dialog.print-dialog');
const review = () => page.getByRole('dialog', { name: 'Review AI changes' });
const toolbarButton = (name: string) => page.locator('.toolbar').getByRole('button', { name, exact: true });
const button = (scope: Locator, name: string) => scope.getByRole('button', { name, exact: true });

const tinyBlock = {
  version: 3,
  name: 'Tiny block',
  units: 'm',
  nodes: [{ id: 'block', type: 'box', params: { width: 0.4, height: 0.3, depth: 0.2 }, material: { color: '#ef9b55' } }],
};

/** Waits until a project is open, its controls enabled and everything it holds saved. */
async function settled(): Promise<void> {
  await page.locator('.workspace-header input:enabled').waitFor();
  await page.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
}

async function openLibrary(): Promise<void> {
  await button(page.locator('.workspace-header'), 'Projects').click();
  await library().getByRole('heading', { name: 'Your library' }).waitFor();
}

/** Runs a library action that closes the dialog, and waits for the project it opened. */
async function fromLibrary(name: string): Promise<void> {
  await openLibrary();
  await button(library(), name).click();
  await library().waitFor({ state: 'detached' });
  await settled();
}

async function openProjectFile(name: string, text: string): Promise<void> {
  await page.getByLabel('Open project file').setInputFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
}

/** A text file named .obj through the import panel: the import fails on the studio's error line. */
async function failedImport(): Promise<void> {
  const importPanel = panel().locator('details.import-panel');
  if ((await importPanel.getAttribute('open')) === null) await importPanel.locator('summary').click();
  await importPanel.getByLabel('Model file').setInputFiles({ name: 'notes.obj', mimeType: 'text/plain', buffer: Buffer.from('not a model\n') });
  await button(importPanel, 'Import model').click();
  await expect.poll(() => studioError().count()).toBe(1);
}

/** Scrolls a scroll container to its end and checks that there was somewhere to scroll. */
async function scrollToEnd(container: Locator): Promise<void> {
  const scrolled = await container.evaluate((element) => {
    element.scrollTo({ top: element.scrollHeight, behavior: 'instant' });
    return { scrolls: element.scrollHeight > element.clientHeight, top: element.scrollTop };
  });
  expect(scrolled.scrolls).toBe(true);
  expect(scrolled.top).toBeGreaterThan(0);
}

/**
 * Whether the whole line lies in the window and in the visible part of its scroll container,
 * with nothing drawn over its middle.
 */
async function readable(line: Locator, container: Locator): Promise<boolean> {
  return line.evaluate((element, scroller) => {
    const box = element.getBoundingClientRect();
    const frame = scroller!.getBoundingClientRect();
    const top = frame.top + scroller!.clientTop;
    const left = frame.left + scroller!.clientLeft;
    const within = (outer: { top: number; left: number; bottom: number; right: number }) =>
      box.top >= outer.top - 1 && box.left >= outer.left - 1 && box.bottom <= outer.bottom + 1 && box.right <= outer.right + 1;
    const middle = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return (
      box.height > 0 &&
      within({ top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth }) &&
      within({ top, left, bottom: top + scroller!.clientHeight, right: left + scroller!.clientWidth }) &&
      middle !== null &&
      element.contains(middle)
    );
  }, await container.elementHandle());
}

async function expectReadable(line: Locator, container: Locator, text: string | RegExp): Promise<void> {
  await expect.poll(() => line.textContent()).toMatch(text);
  await expect.poll(() => readable(line, container)).toBe(true);
}

async function openPresentation(): Promise<void> {
  await expect.poll(() => toolbarButton('Present & share').isEnabled()).toBe(true);
  await toolbarButton('Present & share').click();
  await button(presentation(), 'Fit presentation').and(page.locator(':enabled')).waitFor();
}

async function closeWithEscape(dialog: Locator): Promise<void> {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize({ width: 1320, height: 860 });
  await settled();
  // The offline demo's robot: too large for a compact viewer link.
  await page.getByLabel('What would you like to make?').fill('a robot');
  await page.getByRole('button', { name: 'Generate model ↗' }).click();
  await page.locator('.history-section summary', { hasText: /^Revision history · 1$/ }).waitFor();
  await settled();
  robotName = await page.getByLabel('Project name').inputValue();
});

afterAll(async () => {
  await studio?.close();
});

describe('switching the open project', () => {
  // In this order: each way in starts from the project the one before opened.
  it.each([
    { way: 'New project', switchProject: () => fromLibrary('New project'), notice: null },
    { way: 'Open another project', switchProject: () => fromLibrary(`Open ${robotName}`), notice: null },
    { way: 'Save project copy', switchProject: () => fromLibrary('Save project copy'), notice: null },
    {
      way: 'Open project file',
      switchProject: () => openProjectFile('tiny-block.pelmox.json', JSON.stringify(tinyBlock)),
      notice: 'Project opened and saved in your library.',
    },
  ])('$way leaves the message of the project left behind', async ({ switchProject, notice }) => {
    const before = await page.getByLabel('Project name').inputValue();
    await failedImport();
    await switchProject();
    await expect.poll(() => page.getByLabel('Project name').inputValue()).not.toBe(before);
    await settled();
    expect(await studioError().count()).toBe(0);
    // The switching task's own notice, shown after the switch, stays.
    if (notice) expect(await studioNotice().textContent()).toBe(notice);
    else expect(await studioNotice().count()).toBe(0);
  });
});

describe('a new message is brought to where the user reads it', () => {
  it('says "the link above" below the viewer link', async () => {
    await fromLibrary('Open Tiny block');
    await openPresentation();
    try {
      await button(presentation(), 'Create viewer link').click();
      const field = presentation().getByRole('textbox', { name: 'Viewer link' });
      await field.waitFor();
      await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true }));
      await button(presentation(), 'Copy viewer link').click();
      const notice = presentation().locator('.notice[role="status"]');
      await expectReadable(notice, presentation(), 'Select and copy the link above.');
      const [fieldBox, noticeBox] = [await field.boundingBox(), await notice.boundingBox()];
      expect(fieldBox!.y + fieldBox!.height).toBeLessThanOrEqual(noticeBox!.y);
    } finally {
      await closeWithEscape(presentation());
    }
    await fromLibrary(`Open ${robotName}`);
  });

  it('says "the viewer address below" above the viewer address, where the user saves the file', async () => {
    await openPresentation();
    try {
      await scrollToEnd(presentation());
      await Promise.all([page.waitForEvent('download'), button(presentation(), 'Save viewer file').click()]);
      const notice = presentation().locator('.notice[role="status"]');
      await expectReadable(notice, presentation(), 'Viewer file saved. Send it with the viewer address below.');
      const address = presentation().getByRole('link', { name: 'viewer address', exact: true });
      const [noticeBox, addressBox] = [await notice.boundingBox(), await address.boundingBox()];
      expect(noticeBox!.y + noticeBox!.height).toBeLessThanOrEqual(addressBox!.y);
    } finally {
      await closeWithEscape(presentation());
    }
  });

  // Each panel and dialog: the user works away from where the line sits, then a message comes.
  it.each([
    {
      // Scrolled to its end, then Scene JSON that does not parse.
      where: 'the left panel',
      container: panel,
      line: studioError,
      text: /^The Scene JSON is not valid/,
      act: async () => {
        await scrollToEnd(panel());
        await toolbarButton('Scene JSON').click();
        await page.getByRole('textbox', { name: 'Scene JSON' }).fill('{');
        await page.getByRole('button', { name: 'Apply JSON' }).click();
      },
      close: () => page.getByRole('button', { name: 'Close', exact: true }).click(),
    },
    {
      // Scrolled to the sharing, then a link refused for a large model.
      where: 'Present & share',
      container: presentation,
      line: () => presentation().locator('.error[role="alert"]'),
      text: 'This model is too large for a viewer link. Use a viewer file instead.',
      act: async () => {
        await openPresentation();
        await scrollToEnd(presentation());
        await button(presentation(), 'Create viewer link').click();
      },
      close: () => closeWithEscape(presentation()),
    },
    {
      // A bed width left empty, then the checks run again.
      where: 'the print workspace',
      container: printing,
      line: () => printing().locator('.error[role="alert"]'),
      text: 'Bed dimensions must be 1–10,000 mm.',
      act: async () => {
        await expect.poll(() => toolbarButton('Prepare to print').isEnabled()).toBe(true);
        await toolbarButton('Prepare to print').click();
        await expectReadable(printing().locator('.notice[role="status"]'), printing(), 'Geometry checks complete.');
        await printing().getByText('Printer and material assumptions').click();
        await printing().getByLabel('Bed width (mm)').fill('');
        await expectReadable(printing().locator('.notice[role="status"]'), printing(), 'Settings changed. Run geometry checks again.');
        await button(printing(), 'Run geometry checks').click();
      },
      close: () => closeWithEscape(printing()),
    },
    {
      // Scrolled down the change list, then an accept refused because another tab changed the project.
      where: 'the review dialog',
      container: review,
      line: () => review().locator('.error[role="alert"]'),
      text: 'This preview is stale because the project changed. Request a fresh proposal.',
      act: async () => {
        await page.getByLabel('Edit current model').uncheck();
        await page.getByLabel('What would you like to make?').fill('a red robot');
        await page.locator('.panel button.primary').click();
        const accept = review().locator('.review-actions button.primary');
        await expect.poll(() => accept.isEnabled()).toBe(true);
        const other = await studio.context.newPage();
        try {
          await other.setViewportSize({ width: 1320, height: 860 });
          await other.goto(studio.baseUrl);
          await expect.poll(() => other.locator('.panel button.primary').isEnabled()).toBe(true);
          await other.getByRole('group', { name: 'Model parts' }).locator('button').first().click();
          await other.keyboard.press('Delete');
          await expect.poll(() => other.locator('.history-section summary').textContent()).toBe('Revision history · 2');
          await other.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
        } finally {
          await other.close();
        }
        await page.bringToFront();
        await scrollToEnd(review());
        await accept.click();
      },
      close: () => closeWithEscape(review()),
    },
    {
      // Scrolled to the storage line, then persistent storage refused.
      where: 'the library dialog',
      container: library,
      line: () => library().locator('.error[role="alert"]'),
      text: 'This browser did not grant persistent storage. Autosave still works; keep exported backups.',
      act: async () => {
        // Enough projects that the dialog scrolls.
        for (;;) {
          await openLibrary();
          await expect.poll(() => library().locator('.library-card').count()).toBeGreaterThan(1);
          if (await library().evaluate((dialog) => dialog.scrollHeight > dialog.clientHeight + 200)) break;
          await button(library(), 'Save project copy').click();
          await library().waitFor({ state: 'detached' });
          await settled();
        }
        await scrollToEnd(library());
        await button(library(), 'Protect device storage').click();
      },
      close: () => closeWithEscape(library()),
    },
  ])('in $where', async ({ container, line, text, act, close }) => {
    try {
      await act();
      await expectReadable(line(), container(), text);
    } finally {
      await close();
    }
  });
});
