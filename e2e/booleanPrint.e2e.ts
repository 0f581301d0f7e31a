import { readFile } from 'node:fs/promises';
import { strFromU8, unzipSync } from 'fflate';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/**
 * The "Boolean block" example on the built studio, built in the real build worker with the
 * boolean engine's WebAssembly: "Prepare to print" finds one closed shell and exports the
 * 3MF with no repair.
 */

let studio: Studio;
let page: Page;

const sample = (text: string) => page.locator('.samples button', { hasText: text });
const historySummary = () => page.locator('.history-section summary');
const footerButton = (name: string) => page.locator('.toolbar').getByRole('button', { name, exact: true });
const dialog = () => page.locator('dialog.print-dialog');
const dialogButton = (name: string) => dialog().getByRole('button', { name, exact: true });
const status = () => dialog().locator('.print-footer [role="status"]');
const count = async (check: string) => dialog().getByRole('row', { name: check }).locator('td').allTextContents();

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize({ width: 1400, height: 900 });
});

afterAll(async () => {
  await studio?.close();
});

describe('a boolean example in Prepare to print', () => {
  it('checks the Boolean block as one closed shell and exports its 3MF without repair', async () => {
    await expect.poll(() => sample('Boolean block').isEnabled()).toBe(true);
    await sample('Boolean block').click();
    await expect.poll(() => historySummary().textContent()).toBe('Revision history · 1');
    await expect.poll(() => footerButton('Prepare to print').isEnabled()).toBe(true);

    await footerButton('Prepare to print').click();
    await expect.poll(() => status().textContent()).toBe('Geometry checks complete.');
    expect(await dialog().getByText('No blocking issues in the performed topology checks.').isVisible()).toBe(true);
    for (const check of ['Open edges', 'Non-manifold edges', 'Inconsistent face edges', 'Reversed / cavity shells', 'Zero-area faces']) {
      expect(await count(check), check).toEqual(['0']);
    }
    expect(await count('Separate shells')).toEqual(['1']);

    const started = page.waitForEvent('download');
    await dialogButton('Export 3MF').click();
    const file = await started;
    await expect.poll(() => status().textContent()).toBe('3MF exported. Review orientation, walls, supports and toolpaths in your slicer.');
    const model = strFromU8(unzipSync(new Uint8Array(await readFile((await file.path()) as string)))['3D/3dmodel.model']!);
    expect(model.match(/<object /g)).toHaveLength(1);
    expect(model.match(/<triangle /g)!.length).toBeGreaterThan(100);
  });
});
