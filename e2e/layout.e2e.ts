import { mkdir } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

const accent = 'rgb(255, 174, 115)';

let studio: Studio;
let page: Page;

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize({ width: 1320, height: 860 });
  await page.locator('.viewport canvas').waitFor();
  await page.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
});

afterAll(async () => {
  await studio?.close();
});

/** Computed style values of the first element matching each selector ('' when there is none). */
function styles(selector: string, properties: string[]): Promise<Record<string, string>> {
  return page.evaluate(
    ([sel, props]) => {
      const element = document.querySelector(sel);
      const style = element ? getComputedStyle(element) : null;
      return Object.fromEntries(props.map((p) => [p, style?.getPropertyValue(p) ?? '']));
    },
    [selector, properties] as const,
  );
}

const widthOf = (selector: string) => page.locator(selector).evaluate((element) => element.getBoundingClientRect().width);

describe('the empty studio', () => {
  it('reads as the studio: header, first section, stage and empty state', async () => {
    const texts = await page.evaluate(() => {
      const text = (selector: string) => (document.querySelector(selector) as HTMLElement | null)?.innerText.trim() ?? null;
      return {
        brand: document.querySelector('.app-header .brand')?.textContent,
        brandName: document.querySelector('.brand')?.getAttribute('aria-label'),
        tagline: text('.header-copy'),
        runtime: text('.runtime'),
        firstSection: text('.panel .section-heading'),
        eyebrow: text('.stage-header .eyebrow'),
        title: text('.stage-header h1'),
        statusLine: text('.stage-header .status-line'),
        emptyMark: text('.empty .empty-mark'),
        emptyHeading: text('.empty h2'),
        emptyText: text('.empty p'),
      };
    });
    expect(texts).toEqual({
      brand: '◇ PELMOX STUDIO',
      brandName: 'Pelmox home',
      tagline: 'An idea. A shape. Something real.',
      runtime: 'Browser workspace',
      firstSection: expect.stringMatching(/^01 \/ CREATE\s+Meters · Y up$/),
      eyebrow: 'YOUR WORKSPACE',
      title: 'Make room for your next idea.',
      statusLine: 'Describe it, explore it, make it yours.',
      emptyMark: '◇',
      emptyHeading: 'Start with a spark.',
      emptyText: 'Write a prompt, attach a sketch,\nor explore an example to get started.',
    });
  });

  it('wears the dark theme', async () => {
    expect(await styles('body', ['background-color', 'color', 'font-size', 'line-height'])).toEqual({
      'background-color': 'rgb(16, 21, 27)',
      color: 'rgb(233, 237, 242)',
      'font-size': '14px',
      'line-height': '21px',
    });
    expect(await styles(':root', ['color-scheme'])).toEqual({ 'color-scheme': 'dark' });
    expect(await styles('.app-header', ['background-color', 'height'])).toEqual({ 'background-color': 'rgb(21, 28, 35)', height: '70px' });
    expect(await styles('.panel', ['background-color', 'overflow-y'])).toEqual({ 'background-color': 'rgb(24, 31, 39)', 'overflow-y': 'auto' });
    expect(await styles('.section-heading', ['color', 'font-size'])).toEqual({ color: accent, 'font-size': '10px' });
  });

  it('lets a click through the empty state to the 3D view beneath it', async () => {
    const hit = await page.locator('.empty h2').evaluate((heading) => {
      const box = heading.getBoundingClientRect();
      const target = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return { tag: target?.tagName, pointerEvents: getComputedStyle(heading.closest('.empty')!).pointerEvents };
    });
    expect(hit).toEqual({ tag: 'CANVAS', pointerEvents: 'none' });
  });

  it('keeps a disabled primary button in its accent colour at 45 % opacity, also under the pointer', async () => {
    await page.evaluate(() => {
      const button = document.createElement('button');
      button.className = 'primary';
      button.id = 'probe-primary';
      button.disabled = true;
      button.textContent = 'Generate model ↗';
      document.querySelector('.panel')!.append(button);
    });
    try {
      const probe = page.locator('#probe-primary');
      const look = () => styles('#probe-primary', ['opacity', 'background-color', 'color', 'cursor']);
      const resting = await look();
      expect(resting).toEqual({ opacity: '0.45', 'background-color': accent, color: 'rgb(36, 26, 19)', cursor: 'default' });
      await probe.hover({ force: true });
      expect(await look()).toEqual(resting);
    } finally {
      await page.evaluate(() => document.getElementById('probe-primary')?.remove());
    }
  });
});

describe('the layout by window width', () => {
  afterAll(async () => {
    await page.setViewportSize({ width: 1320, height: 860 });
  });

  it.each([
    { width: 1600, panel: 380, header: 70, tagline: 'block' },
    { width: 1599, panel: 340, header: 70, tagline: 'block' },
    { width: 1050, panel: 305, header: 70, tagline: 'none' },
    { width: 721, panel: 305, header: 70, tagline: 'none' },
  ])('at $width px: panel $panel px beside the stage, no section navigation', async ({ width, panel, header, tagline }) => {
    await page.setViewportSize({ width, height: 860 });
    expect(await widthOf('.panel')).toBe(panel);
    expect(await widthOf('.stage')).toBe(width - panel);
    expect(await styles('.app-header', ['height'])).toEqual({ height: `${header}px` });
    expect(await styles('.header-copy', ['display'])).toEqual({ display: tagline });
    expect(await styles('.mobile-nav', ['display'])).toEqual({ display: 'none' });
    // One screen high: the page itself never scrolls; panel and stage scroll on their own.
    expect(await page.evaluate(() => document.documentElement.scrollHeight)).toBe(860);
  });

  it('at 720 px: one scrolling column under a sticky two-button section navigation', async () => {
    // Short enough that the page can scroll the stage up to the navigation.
    await page.setViewportSize({ width: 720, height: 600 });
    expect(await widthOf('.panel')).toBe(720);
    expect(await widthOf('.stage')).toBe(720);
    expect(await styles('.app-header', ['height'])).toEqual({ height: '64px' });
    expect(await styles('.mobile-nav', ['display', 'position', 'top', 'background-color'])).toEqual({
      display: 'flex',
      position: 'sticky',
      top: '0px',
      'background-color': 'rgb(16, 21, 27)',
    });
    const nav = page.getByRole('navigation', { name: 'Workspace sections' });
    await expect(nav.getByRole('button').allTextContents()).resolves.toEqual(['Create & edit', 'View model ↓']);
    const buttons = await page.locator('.mobile-nav button').evaluateAll((list) => list.map((b) => b.getBoundingClientRect()));
    expect(buttons).toHaveLength(2);
    expect(buttons[0]!.width).toBeCloseTo(buttons[1]!.width, 0);
    expect(Math.min(...buttons.map((b) => b.height))).toBeGreaterThanOrEqual(38);
    expect(await styles('.brand .tag', ['display'])).toEqual({ display: 'none' });
    expect(await styles('.panel', ['overflow-y', 'border-right-width', 'border-bottom-width'])).toEqual({
      'overflow-y': 'visible',
      'border-right-width': '0px',
      'border-bottom-width': '1px',
    });
    expect(await styles('.stage', ['min-height'])).toEqual({ 'min-height': '620px' });

    // The page scrolls as a whole and the navigation stays at the top.
    const scrolled = await page.evaluate(() => {
      window.scrollTo({ top: 400, behavior: 'instant' });
      return { scrollY: window.scrollY, navTop: document.querySelector('.mobile-nav')!.getBoundingClientRect().top };
    });
    expect(scrolled).toEqual({ scrollY: 400, navTop: 0 });

    // The navigation's jumps leave the sticky bar 50 px clear above the region.
    const topOf = (selector: string) => page.locator(selector).evaluate((element) => Math.round(element.getBoundingClientRect().top));
    await nav.getByRole('button', { name: 'View model ↓' }).click();
    await expect.poll(() => topOf('.stage')).toBe(50);
    await nav.getByRole('button', { name: 'Create & edit' }).click();
    await expect.poll(() => topOf('.panel')).toBe(50);
    await page.evaluate(() => window.scrollTo({ top: 0, behavior: 'instant' }));
  });

  it('never animates scrolling for a user who prefers reduced motion', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await styles('html', ['scroll-behavior'])).toEqual({ 'scroll-behavior': 'auto' });
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });
});

describe('screenshots of the empty studio', () => {
  it.each([
    { width: 1320, height: 860, fullPage: false },
    { width: 390, height: 844, fullPage: true },
  ])('$width × $height', async ({ width, height, fullPage }) => {
    await mkdir('test-results', { recursive: true });
    await page.setViewportSize({ width, height });
    // Nothing sticks out sideways at any width.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(width);
    await page.screenshot({ path: `test-results/empty-studio-${width}x${height}.png`, fullPage });
  });
});
