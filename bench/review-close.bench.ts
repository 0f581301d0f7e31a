// The AI review dialog in the built studio, headless Chromium (SwiftShader WebGL): the time from
// the click on "Reject changes" or "Accept changes" to the first frame without the dialog. The
// offline demo proposes a colour change of its rocket; Reject and Accept take turns on the same
// page, so both meet the same model and the same history.
import type { Page } from 'playwright-core';
import { openStudio } from '../e2e/browser';

const runs = 7;
const colours = ['red', 'green', 'blue', 'black', 'white'];

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

const enabled = (page: Page, selector: string) =>
  page.waitForFunction((s) => document.querySelector<HTMLButtonElement>(s)?.disabled === false, selector, { timeout: 60_000 });

/** Opens a review of the next colour and waits until its preview is built and on screen. */
async function openReview(page: Page, colour: string): Promise<void> {
  await enabled(page, '.panel button.primary');
  await page.getByLabel('What would you like to make?').fill(`make it ${colour}`);
  await page.locator('.panel button.primary').click();
  await enabled(page, 'dialog.ai-review .review-actions button.primary');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/** Milliseconds from the click (its event time) to the start of the first frame without the dialog. */
async function timeClose(page: Page, button: string): Promise<number> {
  await page.evaluate(() => {
    const timing = window as unknown as { reviewClosed?: Promise<number> };
    timing.reviewClosed = new Promise((resolve) => {
      let clicked = NaN;
      document.addEventListener('click', (event) => (clicked = event.timeStamp), { capture: true, once: true });
      const observer = new MutationObserver(() => {
        if (document.querySelector('dialog.ai-review')) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now() - clicked));
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
  });
  await page.locator(`dialog.ai-review .review-footer ${button}`).click();
  return page.evaluate(() => (window as unknown as { reviewClosed: Promise<number> }).reviewClosed);
}

export default async function reviewCloseBench(): Promise<void> {
  const studio = await openStudio();
  const { page } = studio;
  try {
    await page.setViewportSize({ width: 1400, height: 900 });
    await enabled(page, '.panel button.primary');
    await page.locator('.panel button.primary').click();
    await page.getByRole('button', { name: 'Apply change ↗' }).waitFor({ timeout: 60_000 });

    const times = { reject: [] as number[], accept: [] as number[] };
    let prompt = 0;
    // Run 0 warms the page up and is not counted.
    for (let run = 0; run <= runs; run += 1) {
      for (const [name, button] of [
        ['reject', 'button:not(.primary)'],
        ['accept', 'button.primary'],
      ] as const) {
        await openReview(page, colours[prompt++ % colours.length]!);
        const ms = await timeClose(page, button);
        if (run > 0) times[name].push(ms);
      }
    }
    for (const [label, values] of [
      ['Reject changes: click → dialog gone', times.reject],
      ['Accept changes: click → dialog gone', times.accept],
    ] as const) {
      console.log(
        `${label.padEnd(40)} ${median(values).toFixed(0)} ms median   (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)} ms, ${runs} runs)`,
      );
    }
  } finally {
    await studio.close();
  }
}
