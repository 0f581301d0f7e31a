import type { Page } from 'playwright-core';
import { expect } from 'vitest';

/** Has the offline demo generate "a robot" into the studio and waits for its first revision. */
export async function generateDemoRobot(page: Page): Promise<void> {
  await expect.poll(() => page.locator('.panel button.primary').isEnabled(), { timeout: 30_000 }).toBe(true);
  await page.getByLabel('What would you like to make?').fill('a robot');
  await page.getByRole('button', { name: 'Generate model ↗' }).click();
  await expect.poll(() => page.locator('.history-section summary').textContent(), { timeout: 30_000 }).toBe('Revision history · 1');
}
