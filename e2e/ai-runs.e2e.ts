import { createServer } from 'node:net';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startProviderStub, type ProviderStub, type StubReply } from '../web/platform/testing/providerStub';
import { openStudio, type Studio } from './browser';
import { viewsDrawn } from './studioSteps';

/**
 * AI runs on the built studio: the offline demo provider, and the local OpenAI-compatible
 * provider pointed at the loopback provider stub. Every scenario starts from an empty studio
 * in a fresh browser profile.
 */

let stub: ProviderStub;
let studio: Studio | undefined;

beforeAll(async () => {
  stub = await startProviderStub();
});
afterAll(async () => {
  await stub?.close();
});
afterEach(async () => {
  await studio?.close();
  studio = undefined;
  stub.reset();
});

async function openEmptyStudio(): Promise<Page> {
  studio = await openStudio();
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await waitEnabled(primaryButton(page));
  return page;
}

const primaryButton = (page: Page) => page.locator('.panel button.primary');
const errorLine = (page: Page) => page.locator('aside.panel > .error[role="alert"]');
const noticeLine = (page: Page) => page.locator('aside.panel > .notice[role="status"]');
const promptField = (page: Page) => page.getByLabel('What would you like to make?');
const stopButton = (page: Page) => page.getByRole('button', { name: 'Stop', exact: true });
const reviewDialog = (page: Page) => page.getByRole('dialog', { name: 'Review AI changes' });
const rejectButton = (page: Page) => reviewDialog(page).getByRole('button', { name: 'Reject changes' }).first();
const historySummary = (page: Page) => page.locator('.history-section summary');
const stageTitle = (page: Page) => page.locator('.stage-header h1');
const card = (page: Page, name: string) => page.getByRole('article', { name, exact: true });

/** A reply that comes only after any scenario's time limit: the run stays in flight until stopped. */
const inFlight: StubReply = { kind: 'slow', delayMs: 600_000, reply: { kind: 'success', text: '{}' } };

async function waitEnabled(locator: Locator): Promise<void> {
  await expect.poll(() => locator.isEnabled()).toBe(true);
}

async function textOf(locator: Locator): Promise<string> {
  await locator.waitFor();
  return (await locator.textContent()) ?? '';
}

/** Selects the local provider and points it at the stub. */
async function useStub(page: Page): Promise<void> {
  await page.getByLabel('Provider', { exact: true }).selectOption('local');
  await page.getByLabel('OpenAI-compatible server URL').fill(`${stub.origin}/v1`);
}

async function firstModel(page: Page): Promise<void> {
  await primaryButton(page).click();
  await page.getByRole('button', { name: 'Apply change ↗' }).waitFor();
}

/** A PNG of the given size, drawn and encoded by the page itself. */
async function pngOf(page: Page, width: number, height: number): Promise<Buffer> {
  const base64 = await page.evaluate(
    ([w, h]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext('2d') as CanvasRenderingContext2D;
      context.fillStyle = '#3366cc';
      context.fillRect(0, 0, w, h);
      context.fillStyle = '#ffae73';
      context.fillRect(w / 4, h / 4, w / 2, h / 2);
      return canvas.toDataURL('image/png').split(',')[1] ?? '';
    },
    [width, height] as const,
  );
  return Buffer.from(base64, 'base64');
}

/** Width and height from a PNG's header. */
function pngSize(png: Buffer): [number, number] {
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

/** A loopback port with nothing listening on it. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  await new Promise<void>((done) => server.close(() => done()));
  if (address === null || typeof address === 'string') throw new Error('no port');
  return address.port;
}

describe('AI runs in the studio', () => {
  it('turns the first prompt of an empty studio into a model with the offline demo, committed at once', async () => {
    const page = await openEmptyStudio();
    expect(await primaryButton(page).textContent()).toBe('Generate model ↗');
    expect(await promptField(page).getAttribute('maxlength')).toBe('12000');
    const editSwitch = page.getByLabel('Edit current model');
    expect([await editSwitch.isChecked(), await editSwitch.isDisabled()]).toEqual([false, true]);

    // Ctrl+Enter in the prompt field runs; the run shows "Working…" and offers "Stop".
    await promptField(page).press('Control+Enter');
    await stopButton(page).waitFor();
    expect(await primaryButton(page).textContent()).toBe('Working…');

    await page.getByRole('button', { name: 'Apply change ↗' }).waitFor();
    expect(await stageTitle(page).textContent()).toBe('Retro rocket');
    expect(await page.getByLabel('Project name').inputValue()).toBe('Retro rocket');
    expect(await textOf(page.locator('.stage-header .status-line'))).toMatch(/^13 parts · /);
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    expect(await editSwitch.isChecked()).toBe(true);
    expect(await stopButton(page).count()).toBe(0);
    expect(await errorLine(page).count()).toBe(0);
    await page.locator('.empty').waitFor({ state: 'detached' });
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-ai-first-model.png' });
  });

  it('holds an edit of the model in the review dialog with its scope, never committed, until it is rejected', async () => {
    const page = await openEmptyStudio();
    await firstModel(page);

    // One part selected: the switch and the scope name it.
    await page.getByRole('group', { name: 'Model parts' }).getByRole('button', { name: /\bbody\b/ }).click();
    await page.getByLabel('Edit selected part only').waitFor();
    await promptField(page).fill('make it blue');
    await primaryButton(page).click();
    const review = reviewDialog(page);
    await review.waitFor();
    expect(await review.textContent()).toContain('make it blue');
    expect(await review.textContent()).toContain('Demo (offline, no key) · demo · 1 selected parts');
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    expect(await primaryButton(page).isDisabled()).toBe(true);

    await rejectButton(page).click();
    await review.waitFor({ state: 'detached' });
    await waitEnabled(primaryButton(page));
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');

    // No selection: the whole model, under its locks.
    await page.getByRole('button', { name: 'Clear selection' }).click();
    await page.getByLabel('Edit current model').waitFor();
    await primaryButton(page).click();
    expect(await textOf(reviewDialog(page))).toContain('Whole model, respecting locks');

    // A new generation over the model is a replacement, and waits too.
    await rejectButton(page).click();
    await page.getByLabel('Edit current model').uncheck();
    expect(await primaryButton(page).textContent()).toBe('Generate model ↗');
    await promptField(page).fill('a desk lamp');
    await primaryButton(page).click();
    expect(await textOf(reviewDialog(page))).toContain('Replace current model');
    expect(await stageTitle(page).textContent()).toBe('Retro rocket');
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
  });

  it('stops a run: the model is unchanged and the notice line says so', async () => {
    const page = await openEmptyStudio();
    await useStub(page);
    stub.script(inFlight);
    await primaryButton(page).click();
    await expect.poll(() => stub.requests.length).toBe(1);
    await stopButton(page).click();

    expect(await textOf(noticeLine(page))).toBe('Generation stopped. Your current model is unchanged.');
    expect(await errorLine(page).count()).toBe(0);
    await waitEnabled(primaryButton(page));
    expect(await primaryButton(page).textContent()).toBe('Generate model ↗');
    expect(await stopButton(page).count()).toBe(0);
    expect(await historySummary(page).count()).toBe(0);
    expect(await page.locator('.empty').count()).toBe(1);
  });

  it('compares the demo, an unconfigured provider and the stubbed local provider, and commits the chosen first model', async () => {
    const page = await openEmptyStudio();
    await useStub(page);
    await page.getByLabel('Compare providers').check();
    expect(await primaryButton(page).textContent()).toBe('Compare models ↗');
    const options = page.locator('.compare-options');
    // Demo and GPT are ticked from the start; with Local the three are full and Claude cannot join.
    await options.getByLabel('Local / OpenAI-compatible').check();
    expect(await options.getByLabel('Claude').isDisabled()).toBe(true);
    await page.screenshot({ path: '/tmp/pelmox-ai-compare-options.png' });

    await primaryButton(page).click();
    await card(page, 'Demo').getByRole('button', { name: 'Use this model' }).waitFor();
    await waitEnabled(card(page, 'Local / OpenAI-compatible').getByRole('button', { name: 'Use this model' }));
    await waitEnabled(card(page, 'Demo').getByRole('button', { name: 'Use this model' }));
    expect(await textOf(card(page, 'GPT').getByRole('alert'))).toBe('Configure a GPT (OpenAI) API key first.');
    expect(await card(page, 'GPT').getByRole('button').isDisabled()).toBe(true);
    expect(await card(page, 'Demo').locator('header span').textContent()).toMatch(/^\d+\.\ds$/);
    expect(stub.requests).toHaveLength(1);
    expect(await page.getByRole('button', { name: 'Back to model' }).isEnabled()).toBe(true);
    await page.locator('.candidate canvas').nth(1).waitFor();
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-ai-compare.png' });

    await card(page, 'Local / OpenAI-compatible').getByRole('button', { name: 'Use this model' }).click();
    await page.locator('.comparisons').waitFor({ state: 'detached' });
    expect(await textOf(stageTitle(page))).toBe('Stub block');
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    expect(await page.getByRole('button', { name: 'Back to model' }).count()).toBe(0);

    // Over a model, a compared generation needs review; "Back to model" puts the candidates away.
    await page.getByLabel('Edit current model').uncheck();
    await options.getByLabel('GPT').uncheck();
    await primaryButton(page).click();
    const review = card(page, 'Local / OpenAI-compatible').getByRole('button', { name: 'Review changes' });
    await waitEnabled(review);
    await page.getByRole('button', { name: 'Back to model' }).click();
    await page.locator('.comparisons').waitFor({ state: 'detached' });
    await primaryButton(page).click();
    await waitEnabled(card(page, 'Demo').getByRole('button', { name: 'Review changes' }));
    await card(page, 'Demo').getByRole('button', { name: 'Review changes' }).click();
    expect(await textOf(reviewDialog(page))).toContain('Replace current model');
    expect(await page.locator('.comparisons').count()).toBe(0);
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
  });

  it('stopping a compare run marks only the cards still working as stopped', async () => {
    const page = await openEmptyStudio();
    await useStub(page);
    await page.getByLabel('Compare providers').check();
    const options = page.locator('.compare-options');
    await options.getByLabel('GPT').uncheck();
    await options.getByLabel('Local / OpenAI-compatible').check();
    stub.script(inFlight);
    await primaryButton(page).click();
    await card(page, 'Demo').getByRole('button', { name: 'Use this model' }).waitFor();
    await expect.poll(() => card(page, 'Demo').locator('header span').textContent()).toMatch(/s$/);
    expect(await card(page, 'Local / OpenAI-compatible').getByRole('status').textContent()).toBe('Generating your model…');
    await stopButton(page).click();

    expect(await textOf(card(page, 'Local / OpenAI-compatible').getByRole('alert'))).toBe('Stopped');
    expect(await textOf(noticeLine(page))).toBe('Generation stopped. Your current model is unchanged.');
    await waitEnabled(card(page, 'Demo').getByRole('button', { name: 'Use this model' }));
    expect(await card(page, 'Local / OpenAI-compatible').getByRole('button').isDisabled()).toBe(true);
  });

  it('attaches a reference image scaled to 1536 pixels, sends it to the provider, and refuses what it cannot use', async () => {
    const page = await openEmptyStudio();
    const picker = page.getByLabel('Reference image', { exact: true });
    const wide = await pngOf(page, 3000, 1000);
    await picker.setInputFiles({ name: 'sketch.png', mimeType: 'image/png', buffer: wide });

    const figure = page.locator('figure.reference-row');
    expect(await textOf(figure)).toBe('sketch.pngSent to each selected provider when you generate.');
    const preview = page.getByAltText('Attached modeling reference');
    await expect
      .poll(() => preview.evaluate((image: HTMLImageElement) => [image.naturalWidth, image.naturalHeight]))
      .toEqual([1536, 512]);
    await page.screenshot({ path: '/tmp/pelmox-ai-reference.png' });

    // The demo cannot read images.
    await primaryButton(page).click();
    expect(await textOf(errorLine(page))).toBe(
      'Demo uses preset models and cannot interpret images. Choose a vision-capable AI model.',
    );

    // The stubbed provider receives it beside the prompt.
    await useStub(page);
    await primaryButton(page).click();
    await page.getByRole('button', { name: 'Apply change ↗' }).waitFor();
    const body = stub.requests[0]?.json as { messages: Array<{ content: unknown }> };
    const content = body.messages[1]?.content as Array<{ type: string; text?: string; image_url?: { url: string } }>;
    expect(content[0]).toEqual({ type: 'text', text: 'A retro rocket ship with three fins and a round window' });
    const sent = content[1]?.image_url?.url ?? '';
    expect(sent.startsWith('data:image/png;base64,')).toBe(true);
    expect(pngSize(Buffer.from(sent.split(',')[1] ?? '', 'base64'))).toEqual([1536, 512]);

    // Refused files leave the attached image as it was.
    await picker.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    expect(await textOf(errorLine(page))).toBe('Choose a PNG, JPEG, or WebP image under 4 MB.');
    await picker.setInputFiles({ name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a png at all') });
    await expect.poll(() => errorLine(page).textContent()).toBe(
      'That image could not be decoded. Try another PNG, JPEG, or WebP.',
    );
    expect(await textOf(figure)).toContain('sketch.png');

    // Removed, then the same file picked again.
    await page.getByRole('button', { name: 'Remove' }).click();
    await figure.waitFor({ state: 'detached' });
    await picker.setInputFiles({ name: 'sketch.png', mimeType: 'image/png', buffer: wide });
    expect(await textOf(figure)).toContain('sketch.png');
    expect(await errorLine(page).count()).toBe(0);
  });

  describe('the error line of a failed provider', () => {
    const cases: Array<[string, StubReply, string]> = [
      [
        'an error status',
        { kind: 'http', status: 401, body: '{"error":{"message":"Invalid API key provided."}}' },
        '401 Unauthorized: Invalid API key provided.',
      ],
      ['a refusal', { kind: 'refusal' }, 'The provider declined this request.'],
      ['a cut-off reply', { kind: 'truncated' }, 'The model response was cut off. Try a simpler model description.'],
      ['a reply without JSON', { kind: 'success', text: 'Here is your rocket!' }, 'The model did not return JSON'],
    ];

    it('shows each failure in the error line, keeps the studio empty, and clears it on the next run', async () => {
      const page = await openEmptyStudio();
      await useStub(page);
      for (const [, reply, text] of cases) {
        stub.script(reply);
        await primaryButton(page).click();
        await expect.poll(() => errorLine(page).textContent()).toBe(text);
        await waitEnabled(primaryButton(page));
      }
      expect(stub.requests).toHaveLength(cases.length);
      expect(await historySummary(page).count()).toBe(0);

      // Nothing listens at the address.
      await page.getByLabel('OpenAI-compatible server URL').fill(`http://127.0.0.1:${await closedPort()}/v1`);
      await primaryButton(page).click();
      await expect
        .poll(() => errorLine(page).textContent())
        .toBe(
          'Could not reach the provider. Check the connection and URL. For browser CORS restrictions, use the native app or a local server that allows this origin.',
        );

      // A provider that needs a key refuses before any request.
      await page.getByLabel('Provider', { exact: true }).selectOption('openai');
      await primaryButton(page).click();
      await expect.poll(() => errorLine(page).textContent()).toBe('Configure a GPT (OpenAI) API key first.');
      expect(stub.requests).toHaveLength(cases.length);
      await page.screenshot({ path: '/tmp/pelmox-ai-error.png' });

      // The next successful run clears the line.
      await useStub(page);
      await firstModel(page);
      expect(await errorLine(page).count()).toBe(0);
      expect(await textOf(stageTitle(page))).toBe('Stub block');
    });
  });
});
