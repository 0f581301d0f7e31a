import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { lockedMessage } from '../web/scene/addressing';
import { openStudio, type Studio } from './browser';
import { afterFrames, generateDemoRobot } from './studioSteps';

/**
 * The hand tools on the built studio: a model from the offline demo, then the precision
 * inspector, the display unit, gizmo drags of one and two parts, the selection tools, the part
 * colour and the material finish, each change one revision by "You" under its label.
 */

let studio: Studio | undefined;

afterEach(async () => {
  await studio?.close();
  studio = undefined;
});

const partsList = (page: Page) => page.getByRole('group', { name: 'Model parts' });
const historySummary = (page: Page) => page.locator('.history-section summary');
const errorLine = (page: Page) => page.locator('aside.panel > .error[role="alert"]');
const inspector = (page: Page) => page.getByRole('region', { name: 'Precision editing' });
const tools = (page: Page) => page.getByRole('region', { name: 'Selection tools' });
const toolbar = (page: Page) => page.getByRole('toolbar', { name: 'Viewport tools' });
const field = (page: Page, label: string) => inspector(page).getByLabel(label, { exact: true });

/** The parts list entry whose first line names the part. */
const part = (page: Page, name: string) => partsList(page).locator('button', { hasText: new RegExp(`^◇ ${name}[a-z]`) });

const partNames = (page: Page) =>
  partsList(page)
    .locator('button')
    .evaluateAll((buttons) => buttons.map((button) => (button.firstChild?.textContent ?? '').slice(2)));

/** The newest revision's two lines. */
const newestRevision = (page: Page) =>
  page.locator('ol.history button').evaluateAll((buttons) => {
    const last = buttons[buttons.length - 1];
    return [last?.querySelector('.revision-prompt')?.textContent, last?.querySelector('.revision-provider')?.textContent];
  });

const revisionCount = async (page: Page) => Number((await historySummary(page).textContent())?.split('· ')[1]);

/** Runs a step and waits for exactly one new revision with the label, by "You". */
async function oneRevision(page: Page, label: string, step: () => Promise<void>): Promise<void> {
  const before = await revisionCount(page);
  await step();
  await expect.poll(() => revisionCount(page)).toBe(before + 1);
  expect(await newestRevision(page)).toEqual([label, 'You']);
  await idle(page);
  expect(await revisionCount(page)).toBe(before + 1);
}

async function idle(page: Page): Promise<void> {
  await expect.poll(() => page.locator('.viewport-status').count()).toBe(0);
  await expect.poll(() => page.locator('.panel button.primary').isEnabled()).toBe(true);
}

async function openRobot(): Promise<Page> {
  studio = await openStudio();
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await generateDemoRobot(page);
  await idle(page);
  await historySummary(page).click();
  return page;
}

/**
 * Where the robot's cyan body lies on the page: the centre of its pixels, read from a
 * screenshot since the WebGL canvas keeps no drawing buffer.
 */
async function bodyCentre(page: Page): Promise<{ x: number; y: number; count: number }> {
  const canvas = page.locator('.viewport canvas');
  const box = (await canvas.boundingBox())!;
  const png = await canvas.screenshot();
  const centre = await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const scratch = document.createElement('canvas');
    scratch.width = image.naturalWidth;
    scratch.height = image.naturalHeight;
    const context = scratch.getContext('2d', { willReadFrequently: true }) as CanvasRenderingContext2D;
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, scratch.width, scratch.height).data;
    let [count, sumX, sumY] = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i] ?? 0, data[i + 1] ?? 0, data[i + 2] ?? 0];
      const max = Math.max(r, g, b);
      const chroma = max - Math.min(r, g, b);
      // Light cyan: red lowest, green and blue close together.
      if (max >= 150 && chroma / max >= 0.12 && r < g && r < b && Math.abs(g - b) < chroma / 2) {
        count += 1;
        sumX += (i / 4) % scratch.width;
        sumY += Math.floor(i / 4 / scratch.width);
      }
    }
    return { x: sumX / count, y: sumY / count, count, scale: image.naturalWidth };
  }, png.toString('base64'));
  const ratio = box.width / centre.scale;
  return { x: box.x + centre.x * ratio, y: box.y + centre.y * ratio, count: centre.count };
}

describe('selection tools and inspectors', () => {
  it('moves, measures, drags, duplicates, hides, locks and recolours parts, one revision each', async () => {
    const page = await openRobot();
    await part(page, 'Body').click();
    await expect.poll(() => field(page, 'Size X (mm)').isEnabled()).toBe(true);

    // The precision inspector: Enter commits one revision, Escape restores without one.
    const startX = Number(await field(page, 'position X').inputValue());
    const sizeX = Number(await field(page, 'Size X (mm)').inputValue());
    expect(sizeX).toBeGreaterThan(0);
    await oneRevision(page, 'Set position X', async () => {
      await field(page, 'position X').fill(String(startX + 120));
      await field(page, 'position X').press('Enter');
    });
    await expect.poll(() => field(page, 'position X').inputValue()).toBe(String(startX + 120));
    const startY = await field(page, 'position Y').inputValue();
    await field(page, 'position Y').fill('555');
    await field(page, 'position Y').press('Escape');
    expect(await field(page, 'position Y').inputValue()).toBe(startY);
    await field(page, 'position Z').focus();
    // A commit would show as a running task within a few frames.
    await afterFrames(page, 5);
    await idle(page);
    expect(await revisionCount(page)).toBe(2);

    // The display unit changes the numbers shown, never the model.
    await inspector(page).getByLabel('Display units').selectOption('cm');
    await expect.poll(() => field(page, 'position X').inputValue()).toBe(String((startX + 120) / 10));
    expect(Number(await field(page, 'Size X (cm)').inputValue())).toBeCloseTo(sizeX / 10, 6);
    expect(await inspector(page).locator('legend').textContent()).toBe('Dimensions (cm)');
    const step = toolbar(page).getByLabel('Move snap step');
    expect(await toolbar(page).locator('.snap-step').textContent()).toBe('Move step (cm)');
    await step.fill('0');
    expect(await step.inputValue()).toBe('1');
    await step.fill('5');
    expect(await step.inputValue()).toBe('5');
    expect(await revisionCount(page)).toBe(2);

    // A gizmo drag along X in the front view, snapped to 5 cm steps, commits one revision.
    await toolbar(page).getByLabel('Camera view').selectOption('front');
    await toolbar(page).getByLabel('Snap', { exact: true }).check();
    expect(await toolbar(page).getByRole('button', { name: 'Move' }).getAttribute('aria-pressed')).toBe('true');
    await afterFrames(page);
    const body = await bodyCentre(page);
    expect(body.count).toBeGreaterThan(500);
    await oneRevision(page, 'Transformed part', async () => {
      await page.mouse.move(body.x + 10, body.y);
      await page.mouse.down();
      await page.mouse.move(body.x + 90, body.y, { steps: 8 });
      await page.mouse.up();
    });
    const dragged = Number(await field(page, 'position X').inputValue());
    expect(dragged).toBeGreaterThan((startX + 120) / 10);
    expect(Math.abs(dragged / 5 - Math.round(dragged / 5))).toBeLessThan(1e-6);
    expect(await partNames(page)).not.toContain('Body copy');

    // Selection tools: duplicate, hide and show, lock and unlock.
    await oneRevision(page, 'Duplicated selection', () => tools(page).getByRole('button', { name: 'Duplicate selected' }).click());
    expect((await partNames(page)).slice(-1)).toEqual(['Body copy']);
    await oneRevision(page, 'Hid selection', () => tools(page).getByRole('button', { name: 'Hide selected' }).click());
    await oneRevision(page, 'Showed selection', () => tools(page).getByRole('button', { name: 'Show selected' }).click());
    await oneRevision(page, 'Locked selection', () => tools(page).getByRole('button', { name: 'Lock selected' }).click());
    expect(await tools(page).locator('p').first().textContent()).toBe('1 selected · Locked');
    expect(await field(page, 'position X').isDisabled()).toBe(true);
    expect(await tools(page).getByRole('button', { name: 'Duplicate selected' }).isDisabled()).toBe(true);
    // A locked part refuses to be moved or removed, with the lock sentence.
    const locked = await revisionCount(page);
    await page.keyboard.press('Delete');
    await expect.poll(() => errorLine(page).textContent()).toBe(lockedMessage);
    expect(await revisionCount(page)).toBe(locked);
    await oneRevision(page, 'Unlocked selection', () => tools(page).getByRole('button', { name: 'Unlock selected' }).click());
    expect(await field(page, 'position X').isEnabled()).toBe(true);

    // Dragging two parts at once (the copy lies on the body) is one revision too.
    await part(page, 'Body').click({ modifiers: ['Shift'] });
    expect(await tools(page).locator('p').first().textContent()).toBe('2 selected');
    expect(await inspector(page).count()).toBe(0);
    await idle(page);
    await afterFrames(page);
    const pair = await bodyCentre(page);
    expect(pair.count).toBeGreaterThan(500);
    await oneRevision(page, 'Transformed selection', async () => {
      await page.mouse.move(pair.x + 10, pair.y);
      await page.mouse.down();
      await page.mouse.move(pair.x - 70, pair.y, { steps: 8 });
      await page.mouse.up();
    });
    expect(await tools(page).locator('p').first().textContent()).toBe('2 selected');
    await part(page, 'Body').click();
    const back = Number(await field(page, 'position X').inputValue());
    expect(back).toBeLessThan(dragged);
    expect(Math.abs(back / 5 - Math.round(back / 5))).toBeLessThan(1e-6);
    await part(page, 'Body copy').click();

    // The part colour recolours the selected part.
    const color = page.getByLabel('Part color', { exact: true });
    await oneRevision(page, 'Changed part color', () => color.fill('#ff2200'));
    expect(await color.inputValue()).toBe('#ff2200');

    // The material finish applies only numbers from 0 to 1.
    const finish = page.locator('.material-inspector');
    await finish.locator('summary').click();
    const apply = finish.getByRole('button', { name: 'Apply material' });
    await finish.getByLabel('Roughness').fill('2');
    expect(await apply.isDisabled()).toBe(true);
    await finish.getByLabel('Roughness').fill('0.2');
    await oneRevision(page, 'Changed material', () => apply.click());
    expect(await finish.getByLabel('Roughness').inputValue()).toBe('0.2');
    expect(await color.inputValue()).toBe('#ff2200');
  });

  it('commits the colour a picker drag ends on, once', async () => {
    const page = await openRobot();
    await part(page, 'Body').click();
    const color = page.getByLabel('Part color', { exact: true });
    await expect.poll(() => color.isEnabled()).toBe(true);
    // A drag through the picker: an input event for every colour passed, one change where it ends.
    await oneRevision(page, 'Changed part color', () =>
      color.evaluate((input: HTMLInputElement) => {
        // The picker sets the value as the browser does, past the page's own value setter.
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        for (const value of ['#110000', '#330000', '#660000']) {
          setValue.call(input, value);
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }
        setValue.call(input, '#660000');
        input.dispatchEvent(new Event('change', { bubbles: true }));
      }),
    );
    await expect.poll(() => color.inputValue()).toBe('#660000');
  });
});
