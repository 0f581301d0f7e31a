import { readFile } from 'node:fs/promises';
import { strFromU8, unzipSync } from 'fflate';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { assetId } from '../web/geometry/assetId';
import type { ImportSettings } from '../web/geometry/importedMesh';
import { binaryStl } from '../web/geometry/testModels';
import { projectPackage } from '../web/library/package';
import { cubeTriangles } from '../web/print/testMeshes';
import { normalizeScene } from '../web/scene/schema';
import { openStudio, type Studio } from './browser';
import { generateDemoRobot } from './studioSteps';

/**
 * "Prepare to print" on the demo robot in a browser: the checks run in the print worker, the
 * report and the bed preview show, profile edits drop the report, and a 3MF download unzips
 * to millimetres, +Z up, centred on the bed; an open box is capped in a repair preview and
 * saved as a repaired copy.
 */

let studio: Studio;
let page: Page;

const historySummary = () => page.locator('.history-section summary');
const footerButton = (name: string) => page.locator('.toolbar').getByRole('button', { name, exact: true });
const dialog = () => page.locator('dialog.print-dialog');
const dialogButton = (name: string) => dialog().getByRole('button', { name, exact: true });
const misfitLine = 'Exceeds the specified build volume or lies outside the bed. Resize or reposition in the editor.';
/** Width X, depth Z and height Y as the dialog shows them, in millimetres. */
let shownSize: number[] = [];
const studioNotice = () => page.locator('aside.panel > .notice[role="status"]');
const stageTitle = () => page.locator('.stage-header h1');
const status = () => dialog().locator('.print-footer [role="status"]');

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize({ width: 1400, height: 900 });
});

afterAll(async () => {
  await studio?.close();
});

/** The entries of a ZIP's central directory: name and compression method. */
function centralEntries(bytes: Buffer): { name: string; method: number }[] {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries: { name: string; method: number }[] = [];
  for (let i = 0; i < count; i++) {
    const nameLength = bytes.readUInt16LE(at + 28);
    entries.push({ name: bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8'), method: bytes.readUInt16LE(at + 10) });
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return entries;
}

/** Opens a project file of one mesh part made from the model file `source`, and waits until it can be prepared for printing. */
async function openMeshProject(title: string, fileName: string, source: Uint8Array<ArrayBuffer>, settings: ImportSettings): Promise<void> {
  const id = await assetId(settings, source);
  const doc = normalizeScene({ version: 3, name: title, nodes: [{ id: 'part', type: 'mesh', name: title, assetId: id }] });
  const written = Buffer.from(
    await (await projectPackage(doc, title, async () => [{ id, name: fileName, settings, source: new Blob([source]) }])).arrayBuffer(),
  );
  await page.getByLabel('Open project file').setInputFiles({ name: `${title}.pelmox`, mimeType: 'application/octet-stream', buffer: written });
  await expect.poll(() => stageTitle().textContent()).toBe(title);
  await expect.poll(() => footerButton('Prepare to print').isEnabled()).toBe(true);
}

describe('print workspace in a browser', () => {
  it('checks the robot in the print worker and shows the report and the bed', async () => {
    await generateDemoRobot(page);
    await expect.poll(() => footerButton('Prepare to print').isEnabled()).toBe(true);
    await footerButton('Prepare to print').click();
    await expect.poll(() => dialog().isVisible()).toBe(true);
    expect(await dialog().getByRole('heading', { level: 2 }).textContent()).toBe('Prepare to print');
    expect(await dialog().locator('.print-meta').textContent()).toMatch(/ · visible parts only$/);
    await expect.poll(() => status().textContent()).toBe('Geometry checks complete.');
    expect(await dialog().getByText('No blocking issues in the performed topology checks.').isVisible()).toBe(true);
    const dimensions = await dialog().getByLabel('Model dimensions').locator('dd').allTextContents();
    expect(dimensions).toHaveLength(3);
    for (const text of dimensions) expect(text).toMatch(/^\d+\.\d{3} mm$/);
    // Width X, depth Z and height Y against the default 220 × 220 × 250 mm build volume.
    shownSize = dimensions.map((text) => Number.parseFloat(text));
    // The demo robot stands 1.625 m tall: it needs a larger printer than the default one.
    expect(shownSize).toEqual([900, 435, 1625]);
    expect(await dialog().getByText(misfitLine).isVisible()).toBe(true);
    expect(await dialog().locator('.print-table caption').textContent()).toBe('Original checks');
    expect(await dialog().getByText(/^\d+ wall samples · \d+ inconclusive\. Minimum measured: \d+\.\d{3} mm\.$/).isVisible()).toBe(true);
    // The bed preview is a live canvas of its own.
    expect(await dialog().getByLabel('Print bed preview. Drag to orbit, pinch or scroll to zoom.').count()).toBe(1);
  });

  it('exports a 3MF that unzips to millimetres, +Z up, on the bed', async () => {
    const started = page.waitForEvent('download');
    await dialogButton('Export 3MF').click();
    const file = await started;
    const bytes = await readFile((await file.path()) as string);
    expect(file.suggestedFilename()).toMatch(/^[A-Za-z0-9_-]+\.3mf$/);
    await expect.poll(() => status().textContent()).toBe('3MF exported. Review orientation, walls, supports and toolpaths in your slicer.');

    expect(centralEntries(bytes)).toEqual([
      { name: '[Content_Types].xml', method: 8 },
      { name: '_rels/.rels', method: 8 },
      { name: '3D/3dmodel.model', method: 8 },
    ]);
    const model = strFromU8(unzipSync(new Uint8Array(bytes))['3D/3dmodel.model']!);
    expect(model).toMatch(/^<\?xml version="1\.0" encoding="UTF-8"\?><model unit="millimeter" xml:lang="en-US"/);
    const vertices = [...model.matchAll(/<vertex x="([^"]+)" y="([^"]+)" z="([^"]+)"\/>/g)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
    expect(vertices.length).toBeGreaterThan(8);
    const low = [0, 1, 2].map((axis) => Math.min(...vertices.map((v) => v[axis]!)));
    const high = [0, 1, 2].map((axis) => Math.max(...vertices.map((v) => v[axis]!)));
    // Centred on the 220 × 220 bed and standing on it, with the page's height along +Z, in millimetres.
    expect(low[2]).toBeCloseTo(0, 6);
    expect((low[0]! + high[0]!) / 2).toBeCloseTo(110, 6);
    expect((low[1]! + high[1]!) / 2).toBeCloseTo(110, 6);
    const [width, depth, height] = shownSize;
    expect([high[0]! - low[0]!, high[1]! - low[1]!, high[2]! - low[2]!].map((v) => Math.round(v * 1000) / 1000)).toEqual([width, depth, height]);
    const objects = model.match(/<object /g)?.length ?? 0;
    expect(model.match(/<item objectid="\d+"\/>/g)).toHaveLength(objects);
  });

  it('previews repairs of a clean model without changing anything', async () => {
    await dialogButton('Preview repairs').click();
    await expect.poll(() => status().textContent()).toBe('Repair preview ready. Your project has not changed.');
    expect(await dialogButton('Repair preview').getAttribute('aria-pressed')).toBe('true');
    expect(await dialog().getByText('0 faces removed · 0 faces reversed · 0 loops capped · 0 loops skipped').isVisible()).toBe(true);
    expect(await dialogButton('Save repaired copy').isDisabled()).toBe(true);
    expect(await dialogButton('Export preview 3MF').isEnabled()).toBe(true);
    await dialogButton('Original').click();
    expect(await dialogButton('Export 3MF').isEnabled()).toBe(true);
  });

  it('drops the report when the profile changes, refuses a bed that is too small and fits a large one', async () => {
    await dialog().getByText('Printer and material assumptions').click();
    await dialog().getByLabel('Bed width (mm)').fill('0.5');
    await expect.poll(() => status().textContent()).toBe('Settings changed. Run geometry checks again.');
    expect(await dialog().getByText('Run checks to view dimensions and the print bed.').isVisible()).toBe(true);
    expect(await dialogButton('Export 3MF').isDisabled()).toBe(true);
    await dialogButton('Run geometry checks').click();
    await expect.poll(() => dialog().locator('.print-footer [role="alert"]').textContent()).toBe(
      'Bed dimensions must be 1–10,000 mm.',
    );
    await dialog().getByLabel('Bed width (mm)').fill('1000');
    await dialog().getByLabel('Bed depth (mm)').fill('1000');
    await dialog().getByLabel('Build height (mm)').fill('2000');
    await dialogButton('Run geometry checks').click();
    await expect.poll(() => status().textContent()).toBe('Geometry checks complete.');
    expect(await dialog().getByText('Fits the specified build volume at this placement.').isVisible()).toBe(true);
    expect(await dialogButton('Export 3MF').isEnabled()).toBe(true);
  });

  it('closes on Escape and leaves the project as it was', async () => {
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await historySummary().textContent()).toBe('Revision history · 1');
  });

  it('caps an open box in a repair preview, exports it and saves a repaired copy', async () => {
    await openMeshProject('Open box', 'box.stl', binaryStl(cubeTriangles(10).slice(1)), { format: 'stl', unit: 'mm', up: 'y' });

    await footerButton('Prepare to print').click();
    await expect.poll(() => status().textContent()).toBe('Geometry checks complete.');
    expect(await dialog().getByText('Geometry issues need review before 3MF export.').isVisible()).toBe(true);
    expect(await dialog().getByRole('row', { name: 'Open edges' }).locator('td').allTextContents()).toEqual(['3']);
    expect(await dialogButton('Export 3MF').isDisabled()).toBe(true);

    await dialog().getByLabel('Cap small planar holes (may close intentional openings)').check();
    await dialog().getByLabel('Maximum hole diameter (mm)').fill('15');
    await dialogButton('Preview repairs').click();
    await expect.poll(() => status().textContent()).toBe('Repair preview ready. Your project has not changed.');
    expect(await dialog().getByText('0 faces removed · 0 faces reversed · 1 loops capped · 0 loops skipped').isVisible()).toBe(true);
    expect(await dialog().locator('.print-table caption').textContent()).toBe('Repair preview checks');
    expect(await dialog().getByRole('row', { name: 'Open edges' }).locator('td').allTextContents()).toEqual(['3', '0']);

    const started = page.waitForEvent('download');
    await dialogButton('Export preview 3MF').click();
    const file = await started;
    expect(file.suggestedFilename()).toBe('Open-box-repair-preview.3mf');
    const model = strFromU8(unzipSync(new Uint8Array(await readFile((await file.path()) as string)))['3D/3dmodel.model']!);
    expect(model.match(/<triangle /g)).toHaveLength(12);

    await dialogButton('Save repaired copy').click();
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await studioNotice().textContent()).toBe(
      'Saved a repaired project copy. The original project is preserved; Undo restores the original shapes in this copy.',
    );
    await expect.poll(() => stageTitle().textContent()).toBe('Open box repaired');
    expect(await historySummary().textContent()).toBe('Revision history · 2');

    // The copy's model is closed now: a fresh check passes and the export is allowed.
    await expect.poll(() => footerButton('Prepare to print').isEnabled()).toBe(true);
    await footerButton('Prepare to print').click();
    await expect.poll(() => status().textContent()).toBe('Geometry checks complete.');
    expect(await dialog().getByText('No blocking issues in the performed topology checks.').isVisible()).toBe(true);
    await dialogButton('Close printing').click();
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it('skips the cap of a lone triangle, which would only repeat it, and says so', async () => {
    const triangle = new Uint8Array(await readFile('/usr/share/assimp/models/STL/triangle.stl'));
    await openMeshProject('Lone triangle', 'triangle.stl', triangle, { format: 'stl', unit: 'mm', up: 'z' });
    await footerButton('Prepare to print').click();
    await expect.poll(() => status().textContent()).toBe('Geometry checks complete.');
    await dialog().getByLabel('Cap small planar holes (may close intentional openings)').check();
    await dialogButton('Preview repairs').click();
    await expect.poll(() => status().textContent()).toBe('Repair preview ready. Your project has not changed.');
    expect(await dialog().getByText('0 faces removed · 0 faces reversed · 0 loops capped · 1 loops skipped').isVisible()).toBe(true);
    const row = (name: string) => dialog().getByRole('row', { name }).locator('td').allTextContents();
    // Original and shown: the triangle stays open, with no repeated face and no flat shell added.
    expect([await row('Open edges'), await row('Duplicate faces'), await row('Zero-volume shells')]).toEqual([
      ['3', '3'],
      ['0', '0'],
      ['0', '0'],
    ]);
    expect(await dialogButton('Save repaired copy').isDisabled()).toBe(true);
  });
});
