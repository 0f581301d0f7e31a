import type { Locator, Page, Route } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';
import { afterFrames, generateDemoRobot } from './studioSteps';

/**
 * Manual edits on the built studio: a model from the offline demo, the Delete key on a part
 * chosen in the parts list, Undo, Redo and jumps in the history list, and the builds each step
 * starts, counted by wrapping the page's `Worker`.
 */

let studio: Studio | undefined;

afterEach(async () => {
  await studio?.close();
  studio = undefined;
});

/** Records every worker the page starts, and whether it was terminated, before any page script runs. */
const workerLogScript = `(() => {
  const PageWorker = window.Worker;
  const log = [];
  window.pelmoxWorkers = log;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      super(url, options);
      const entry = { url: String(url), terminated: false };
      log.push(entry);
      const terminate = this.terminate.bind(this);
      this.terminate = () => {
        entry.terminated = true;
        terminate();
      };
    }
  };
})();`;

interface WorkerEntry {
  url: string;
  terminated: boolean;
}

const buildWorkers = (page: Page) =>
  page.evaluate(() =>
    ((window as unknown as { pelmoxWorkers: WorkerEntry[] }).pelmoxWorkers ?? []).filter((entry) => entry.url.includes('build.worker')),
  );

const workerScript = '**/assets/build.worker*.js';

const primaryButton = (page: Page) => page.locator('.panel button.primary');
const promptField = (page: Page) => page.getByLabel('What would you like to make?');
const partsList = (page: Page) => page.getByRole('group', { name: 'Model parts' });
const undoButton = (page: Page) => page.getByRole('button', { name: 'Undo', exact: true });
const redoButton = (page: Page) => page.getByRole('button', { name: 'Redo', exact: true });
const historySummary = (page: Page) => page.locator('.history-section summary');
const historyButtons = (page: Page) => page.locator('ol.history button');
const stageTitle = (page: Page) => page.locator('.stage-header h1');
const statusLine = (page: Page) => page.locator('.stage-header .status-line');
const footerReadout = (page: Page) => page.locator('.toolbar .viewport-hint');
const errorLine = (page: Page) => page.locator('aside.panel > .error[role="alert"]');

const idleReadout = 'Drag to orbit · Scroll / pinch to zoom · Tap to select';

/** The parts list entry whose first line names the part. */
const part = (page: Page, name: string) => partsList(page).locator('button', { hasText: new RegExp(`^◇ ${name}[a-z]`) });

/** Each entry's first line without its glyph, in list order. */
const partNames = (page: Page) =>
  partsList(page)
    .locator('button')
    .evaluateAll((buttons) => buttons.map((button) => (button.firstChild?.textContent ?? '').slice(2)));

const pressedNames = (page: Page) =>
  partsList(page)
    .locator('button[aria-pressed="true"]')
    .evaluateAll((buttons) => buttons.map((button) => (button.firstChild?.textContent ?? '').slice(2)));

/** Each history entry as its two lines, and which one is current. */
const historyEntries = (page: Page) =>
  historyButtons(page).evaluateAll((buttons) =>
    buttons.map((button) => ({
      prompt: button.querySelector('.revision-prompt')?.textContent ?? '',
      provider: button.querySelector('.revision-provider')?.textContent ?? '',
      active: button.classList.contains('active'),
    })),
  );

const robotParts = [
  'Body',
  'Head',
  'Left eye',
  'Right eye',
  'Antenna',
  'Antenna light',
  'Arm',
  'Hand',
  'Leg',
  'Boot',
  'Arm',
  'Hand',
  'Leg',
  'Boot',
  'Control button',
  'Control button',
  'Control button',
];
const without = (name: string) => robotParts.filter((entry) => entry !== name);

/**
 * Bright cyan pixels in the viewport: the robot's body is the only part of that colour. Read
 * from a screenshot, since the WebGL canvas keeps no drawing buffer to read back.
 */
async function cyanPixels(page: Page): Promise<number> {
  const png = await page.locator('.viewport canvas').screenshot();
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true }) as CanvasRenderingContext2D;
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i] ?? 0, data[i + 1] ?? 0, data[i + 2] ?? 0];
      const max = Math.max(r, g, b);
      const chroma = max - Math.min(r, g, b);
      // Hue between 150° and 210°: red lowest, green and blue close together.
      if (max >= 100 && chroma / max >= 0.4 && r < g && r < b && Math.abs(g - b) < chroma / 2) count += 1;
    }
    return count;
  }, png.toString('base64'));
}

const bodyShown = 2000;
const bodyGone = 50;

/** Waits until no build runs and the view has had time to draw the result. */
async function idle(page: Page): Promise<void> {
  await expect.poll(() => page.locator('.viewport-status').count()).toBe(0);
  await expect.poll(async () => (await buildWorkers(page)).every((entry) => entry.terminated)).toBe(true);
}

/**
 * Runs a step and checks that it starts exactly `count` builds, and no late one after it
 * settled: once the builds ended and the step's save is done, a few more frames let anything
 * they set off begin.
 */
async function expectBuilds(page: Page, count: number, step: () => Promise<void>): Promise<void> {
  const before = (await buildWorkers(page)).length;
  await step();
  await expect.poll(async () => (await buildWorkers(page)).length - before).toBe(count);
  await idle(page);
  await page.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
  await afterFrames(page, 5);
  expect((await buildWorkers(page)).length - before).toBe(count);
}

async function openRobot(): Promise<Page> {
  studio = await openStudio('', {
    prepare: async (page) => {
      await page.addInitScript({ content: workerLogScript });
    },
  });
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await generateDemoRobot(page);
  await idle(page);
  // Closed at first; opened once, it stays open across commits.
  await historySummary(page).click();
  return page;
}

/** What the studio shows of the current model and its history. */
async function expectShown(page: Page, shown: { parts: string[]; undo: boolean; redo: boolean; active: number; revisions: number }) {
  expect(await partNames(page)).toEqual(shown.parts);
  expect(await statusLine(page).textContent()).toMatch(new RegExp(`^${shown.parts.length} parts · `));
  expect([await undoButton(page).isEnabled(), await redoButton(page).isEnabled()]).toEqual([shown.undo, shown.redo]);
  expect(await historySummary(page).textContent()).toBe(`Revision history · ${shown.revisions}`);
  expect((await historyEntries(page)).map((entry) => entry.active)).toEqual(
    Array.from({ length: shown.revisions }, (_, i) => i === shown.active),
  );
  const bodyListed = shown.parts.includes('Body');
  await expect.poll(() => cyanPixels(page)).toSatisfy((count: number) => (bodyListed ? count > bodyShown : count < bodyGone));
}

describe('manual edits and the history', () => {
  it('commits a Delete with one test build and one view build; Undo, Redo and jumps only rebuild the view', async () => {
    const page = await openRobot();
    expect(await stageTitle(page).textContent()).toBe('Workshop robot');
    await expectShown(page, { parts: robotParts, undo: false, redo: false, active: 0, revisions: 1 });

    // Select the body in the parts list and delete it.
    await part(page, 'Body').click();
    expect(await pressedNames(page)).toEqual(['Body']);
    expect(await footerReadout(page).textContent()).toBe('Editing: Body');
    await expectBuilds(page, 2, async () => {
      await page.keyboard.press('Delete');
      await expect.poll(() => historySummary(page).textContent()).toBe('Revision history · 2');
    });
    await expectShown(page, { parts: without('Body'), undo: true, redo: false, active: 1, revisions: 2 });
    expect(await pressedNames(page)).toEqual([]);
    expect(await footerReadout(page).textContent()).toBe(idleReadout);
    const entries = await historyEntries(page);
    expect(entries.map((entry) => entry.prompt)).toEqual(['a robot', 'Deleted selection']);
    expect(entries[0]?.provider).toMatch(/^Demo .* · \d+\.\ds$/);
    expect(entries[1]?.provider).toBe('You');
    expect(await errorLine(page).count()).toBe(0);

    // Undo brings the body back: no test build, only the view's.
    await expectBuilds(page, 1, () => undoButton(page).click());
    await expectShown(page, { parts: robotParts, undo: false, redo: true, active: 0, revisions: 2 });

    // A part selected here is dropped by Redo, and Undo does not bring it back.
    await part(page, 'Body').click();
    expect(await footerReadout(page).textContent()).toBe('Editing: Body');
    await expectBuilds(page, 1, () => redoButton(page).click());
    await expectShown(page, { parts: without('Body'), undo: true, redo: false, active: 1, revisions: 2 });
    expect(await footerReadout(page).textContent()).toBe(idleReadout);
    await expectBuilds(page, 1, () => undoButton(page).click());
    expect(await pressedNames(page)).toEqual([]);
    expect(await footerReadout(page).textContent()).toBe(idleReadout);

    // Jumps in the history list.
    await expectBuilds(page, 1, () => historyButtons(page).nth(1).click());
    await expectShown(page, { parts: without('Body'), undo: true, redo: false, active: 1, revisions: 2 });
    await expectBuilds(page, 1, () => historyButtons(page).nth(0).click());
    await expectShown(page, { parts: robotParts, undo: false, redo: true, active: 0, revisions: 2 });
  });

  it('keeps Delete in the prompt field, disables history and parts while the test build runs, and drops the redo tail', async () => {
    const page = await openRobot();
    await part(page, 'Body').click();
    await page.keyboard.press('Delete');
    await expect.poll(() => historySummary(page).textContent()).toBe('Revision history · 2');
    await idle(page);
    await undoButton(page).click();
    await idle(page);
    await part(page, 'Head').click();

    // In the prompt field the key edits the text and the selected part stays.
    const buildsBeforeTyping = (await buildWorkers(page)).length;
    await promptField(page).focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('Delete');
    expect(await promptField(page).inputValue()).toBe(' robot');
    // A commit would have started its test build by now.
    await afterFrames(page, 5);
    expect((await buildWorkers(page)).length).toBe(buildsBeforeTyping);
    expect(await historySummary(page).textContent()).toBe('Revision history · 2');
    expect(await pressedNames(page)).toEqual(['Head']);
    expect(await redoButton(page).isEnabled()).toBe(true);

    // Hold the test build back to see the studio while the commit runs.
    const held: Route[] = [];
    await page.route(workerScript, (route) => void held.push(route));
    const before = (await buildWorkers(page)).length;
    try {
      await part(page, 'Head').focus();
      await page.keyboard.press('Delete');
      await expect.poll(() => held.length).toBe(1);
      expect(await primaryButton(page).textContent()).toBe('Working…');
      expect([await undoButton(page).isEnabled(), await redoButton(page).isEnabled()]).toEqual([false, false]);
      const disabled = (locator: Locator) => locator.evaluateAll((buttons) => buttons.map((button) => (button as HTMLButtonElement).disabled));
      expect(await disabled(historyButtons(page))).toEqual([true, true]);
      expect(new Set(await disabled(partsList(page).locator('button')))).toEqual(new Set([true]));
      expect(await historySummary(page).textContent()).toBe('Revision history · 2');
    } finally {
      await page.unroute(workerScript);
      await Promise.all(held.map((route) => route.continue().catch(() => undefined)));
    }

    // The commit lands after the current revision: the redo tail is gone.
    await expect.poll(() => partNames(page)).toEqual(without('Head'));
    await idle(page);
    expect((await buildWorkers(page)).length - before).toBe(2);
    await expectShown(page, { parts: without('Head'), undo: true, redo: false, active: 1, revisions: 2 });
    expect((await historyEntries(page)).map((entry) => entry.prompt)).toEqual(['a robot', 'Deleted selection']);

    // A jump back to the first revision shows the head again.
    await historyButtons(page).nth(0).click();
    await expect.poll(() => partNames(page)).toEqual(robotParts);
    await expectShown(page, { parts: robotParts, undo: false, redo: true, active: 0, revisions: 2 });
  });
});
