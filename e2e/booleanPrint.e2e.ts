import { readFile } from 'node:fs/promises';
import { strFromU8, unzipSync } from 'fflate';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/**
 * Booleans on the built studio, built in the real build worker with the boolean engine's
 * WebAssembly: "Prepare to print" finds one closed shell and exports the 3MF with no repair,
 * for the "Boolean block" example and for blocks typed to meet in the Scene JSON.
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

/** "Prepare to print" on the model shown: no blocking issue, one shell, and a 3MF of one object of `triangles` (at least). */
async function exportsOneCleanShell(triangles: number): Promise<void> {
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
  expect(model.match(/<triangle /g)!.length).toBeGreaterThanOrEqual(triangles);
  await dialogButton('Close printing').click();
}

describe('booleans in Prepare to print', () => {
  it('checks the Boolean block as one closed shell and exports its 3MF without repair', async () => {
    await expect.poll(() => sample('Boolean block').isEnabled()).toBe(true);
    await sample('Boolean block').click();
    await expect.poll(() => historySummary().textContent()).toBe('Revision history · 1');
    await exportsOneCleanShell(100);
  });

  // Typed as a user types them: the blocks are one solid only where their contact faces land on the same 32-bit numbers.
  const box = (size: [number, number, number], y: number, x = 0) => ({ type: 'box', params: { width: size[0], height: size[1], depth: size[2] }, position: [x, y, 0] });
  const union = (children: unknown[]) => ({ type: 'boolean', operation: 'union', children });
  it.each([
    // One box's twelve triangles, its long faces split where the blocks met.
    ['two blocks typed face to face', union([box([1.4, 1.05, 1], 0, -0.55), box([1.4, 1.05, 1], 0, 0.85)]), 2, 12],
    // Each block's outer faces, those it meets another on split around the smaller face.
    ['three blocks of their own sizes stacked in nested unions', union([union([box([0.5, 1.2, 0.4], 0.61), box([0.4, 0.28, 0.3], 1.35)]), box([0.3, 1.37, 0.2], 2.175)]), 3, 28],
  ])('checks %s as one closed shell and exports its 3MF', async (_, node, revision, triangles) => {
    const doc = { version: 3, name: 'Blocks', nodes: [node] };
    await page.getByRole('button', { name: 'Scene JSON', exact: true }).click();
    await page.getByRole('textbox', { name: 'Scene JSON' }).fill(JSON.stringify(doc));
    await page.getByRole('button', { name: 'Apply JSON' }).click();
    await expect.poll(() => historySummary().textContent()).toBe(`Revision history · ${revision}`);
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    await exportsOneCleanShell(triangles);
  });
});
