import type { Page } from 'playwright-core';
import { expect } from 'vitest';

/** Has the offline demo generate "a robot" into the studio and waits for its first revision. */
export async function generateDemoRobot(page: Page): Promise<void> {
  await expect.poll(() => page.locator('.panel button.primary').isEnabled()).toBe(true);
  await page.getByLabel('What would you like to make?').fill('a robot');
  await page.getByRole('button', { name: 'Generate model ↗' }).click();
  await expect.poll(() => page.locator('.history-section summary').textContent()).toBe('Revision history · 1');
}

/**
 * Resolves after `count` animation frames of the page. A view draws what changed in its next
 * frame and a React update's effects run before it, so a few frames on, the new picture is on
 * screen and any step the change sets off has begun. Counted in the page's own frames, this
 * holds however slowly a loaded machine draws them.
 */
export async function afterFrames(page: Page, count = 2): Promise<void> {
  await page.evaluate(
    (frames) =>
      new Promise<void>((resolve) => {
        let left = frames;
        const tick = () => (--left <= 0 ? resolve() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      }),
    count,
  );
}

/** Waits until no view of the page is building and the finished pictures are on screen. */
export async function viewsDrawn(page: Page): Promise<void> {
  await expect.poll(() => page.locator('.viewport-status').count()).toBe(0);
  await afterFrames(page);
}
