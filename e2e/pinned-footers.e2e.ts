import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';
import { afterFrames, viewsDrawn } from './studioSteps';

/**
 * Dialogs whose footer stays at the bottom while their content scrolls: wherever the content is
 * scrolled to, in a wide and in a narrow window, the footer reaches down to the dialog's visible
 * bottom and nothing of the scrolling content shows below it.
 */

let studio: Studio;
let page: Page;

const spider = '/usr/share/assimp/models/STL/Spider_binary.stl';
const toolbarButton = (name: string) => page.locator('.toolbar').getByRole('button', { name, exact: true });

/** Wide, and narrow enough for the dialogs' smaller padding; both low enough that every dialog scrolls. */
const windows = [
  { width: 1320, height: 440 },
  { width: 720, height: 440 },
];

/** A scroll position as a share of the whole scroll, or a few pixels short of its end. */
type ScrollPosition = { share: number } | { fromEnd: number };

const positions: ScrollPosition[] = [{ share: 0 }, { share: 0.25 }, { share: 0.5 }, { share: 0.8 }, { fromEnd: 30 }, { fromEnd: 8 }, { share: 1 }];

interface FooterView {
  /** How far the footer's bottom edge stays above the dialog's visible bottom, in whole pixels. */
  gap: number;
  /** The elements of the scrolling content hit between the footer and the visible bottom. */
  seen: string[];
}

/** Scrolls the dialog to `position` and looks at what lies between its footer and its visible bottom. */
async function footerView(dialog: Locator, position: ScrollPosition): Promise<FooterView> {
  await dialog.evaluate((element, at) => {
    const end = element.scrollHeight - element.clientHeight;
    const top = 'share' in at ? end * at.share : end - at.fromEnd;
    element.scrollTo({ top, behavior: 'instant' });
  }, position);
  await afterFrames(page);
  return dialog.evaluate((element) => {
    const footer = element.querySelector(':scope > footer')!;
    const frame = element.getBoundingClientRect();
    const left = frame.left + element.clientLeft;
    const visibleBottom = frame.top + element.clientTop + element.clientHeight;
    const box = footer.getBoundingClientRect();
    const seen = new Set<string>();
    // From just below the footer to the visible bottom, across the whole width.
    for (let y = Math.max(box.bottom, frame.top) + 0.5; y < visibleBottom; y += 2) {
      for (let x = left + 4; x < left + element.clientWidth - 4; x += 16) {
        const hit = document.elementFromPoint(x, y);
        if (hit && hit !== element && !footer.contains(hit)) seen.add(`${hit.tagName.toLowerCase()}.${hit.className}`);
      }
    }
    // Whole pixels: a fraction of one is rounding of the layout, not a band.
    return { gap: Math.round(Math.max(0, visibleBottom - box.bottom)), seen: [...seen] };
  });
}

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize(windows[0]!);
  // The offline demo's robot, whose colour change lists more parts than a window holds.
  await page.locator('.panel button.primary:enabled').waitFor();
  await page.getByLabel('What would you like to make?').fill('a robot');
  await page.getByRole('button', { name: 'Generate model ↗' }).click();
  await page.locator('.history-section summary', { hasText: /^Revision history · 1$/ }).waitFor();
});

afterAll(async () => {
  await studio?.close();
});

describe('a pinned dialog footer', () => {
  it.each([
    {
      name: 'the review dialog',
      dialog: () => page.getByRole('dialog', { name: 'Review AI changes' }),
      open: async () => {
        await page.getByLabel('What would you like to make?').fill('make it blue');
        await page.locator('.panel button.primary').click();
        const dialog = page.getByRole('dialog', { name: 'Review AI changes' });
        await expect.poll(() => dialog.locator('.review-actions button.primary').isEnabled()).toBe(true);
        expect(await dialog.locator('.review-card').count()).toBeGreaterThan(5);
      },
      close: () => page.getByRole('dialog', { name: 'Review AI changes' }).getByRole('button', { name: 'Reject changes' }).last().click(),
    },
    {
      name: 'the print workspace',
      dialog: () => page.locator('dialog.print-dialog'),
      open: async () => {
        await expect.poll(() => toolbarButton('Prepare to print').isEnabled()).toBe(true);
        await toolbarButton('Prepare to print').click();
        await expect.poll(() => page.locator('.print-dialog [role="status"]').textContent()).toBe('Geometry checks complete.');
      },
      close: () => page.locator('dialog.print-dialog').getByRole('button', { name: 'Close printing' }).click(),
    },
    {
      name: 'the polygon reduction review',
      dialog: () => page.getByRole('dialog', { name: 'Review polygon reduction' }),
      open: async () => {
        await page.getByText('Import GLB / STL / OBJ', { exact: true }).click();
        await page.getByLabel('Model file').setInputFiles(spider);
        await page.getByRole('button', { name: 'Import model' }).click();
        await expect.poll(() => page.locator('.history-section summary').textContent()).toBe('Revision history · 2');
        await page.getByText('Reduce mesh polygons', { exact: true }).click();
        await page.getByRole('button', { name: 'Preview polygon reduction' }).click();
        const apply = page.getByRole('dialog', { name: 'Review polygon reduction' }).getByRole('button', { name: 'Apply reduced mesh' });
        await expect.poll(() => apply.isEnabled()).toBe(true);
      },
      close: () => page.getByRole('dialog', { name: 'Review polygon reduction' }).getByRole('button', { name: 'Discard' }).click(),
    },
  ])('in $name leaves no band where the content shows through', async ({ dialog, open, close }) => {
    await page.setViewportSize(windows[0]!);
    await open();
    try {
      for (const size of windows) {
        await page.setViewportSize(size);
        await viewsDrawn(page);
        // It scrolls by more than the positions short of its end need.
        expect(await dialog().evaluate((element) => element.scrollHeight - element.clientHeight)).toBeGreaterThan(40);
        for (const position of positions) {
          expect({ size, position, ...(await footerView(dialog(), position)) }).toEqual({ size, position, gap: 0, seen: [] });
        }
      }
    } finally {
      await close();
      await dialog().waitFor({ state: 'detached' });
    }
  });
});
