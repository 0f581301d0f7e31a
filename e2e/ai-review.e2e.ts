import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startProviderStub, type ProviderStub } from '../web/platform/testing/providerStub';
import { openStudio, type OpenOptions, type Studio } from './browser';
import { viewsDrawn } from './studioSteps';

/**
 * The review dialog and the feature scope panel on the built studio: AI edits from the offline
 * demo and from the local provider pointed at the loopback stub, reviewed, accepted, rejected,
 * refused as stale, and kept off locked features. Every scenario starts from the demo's
 * "Retro rocket" in a fresh browser profile.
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

const staleMessage = 'This preview is stale because the project changed. Request a fresh proposal.';
const lockedMessage = 'Locked part cannot change: nose_band';
const unsupportedField =
  'Unsupported operation field. IDs, locks, visibility and mesh geometry cannot be replaced by AI.';

const primaryButton = (page: Page) => page.locator('.panel button.primary');
const errorLine = (page: Page) => page.locator('aside.panel > .error[role="alert"]');
const noticeLine = (page: Page) => page.locator('aside.panel > .notice[role="status"]');
const promptField = (page: Page) => page.getByLabel('What would you like to make?');
const historySummary = (page: Page) => page.locator('.history-section summary');
const saveStatus = (page: Page) => page.locator('.stage-header .status-line');
const reviewDialog = (page: Page) => page.getByRole('dialog', { name: 'Review AI changes' });
const acceptButton = (page: Page) => reviewDialog(page).locator('.review-actions button.primary');
const featureList = (page: Page) => page.getByRole('list', { name: 'Editable features' });
const featureRow = (page: Page, name: string) =>
  featureList(page)
    .getByRole('listitem')
    .filter({ has: page.getByRole('checkbox', { name: `Target ${name}`, exact: true }) });

async function waitEnabled(locator: Locator): Promise<void> {
  await expect.poll(() => locator.isEnabled()).toBe(true);
}

async function textOf(locator: Locator): Promise<string> {
  await locator.waitFor();
  return (await locator.textContent()) ?? '';
}

/** A fresh studio whose first model, the demo's rocket, is committed and saved. */
async function studioWithRocket(options: OpenOptions = {}): Promise<Page> {
  studio = await openStudio('', options);
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await waitEnabled(primaryButton(page));
  await primaryButton(page).click();
  await page.getByRole('button', { name: 'Apply change ↗' }).waitFor();
  await expect.poll(() => saveStatus(page).textContent()).toContain('Saved on this device');
  return page;
}

async function openFeaturePanel(page: Page): Promise<void> {
  await page.getByText('AI scope & precise features', { exact: true }).click();
  await featureList(page).waitFor();
}

/** Runs the prompt and waits for the review dialog with a built model. */
async function reviewOf(page: Page, prompt: string): Promise<Locator> {
  await promptField(page).fill(prompt);
  await primaryButton(page).click();
  const dialog = reviewDialog(page);
  await dialog.waitFor();
  await waitEnabled(acceptButton(page));
  return dialog;
}

async function useStub(page: Page): Promise<void> {
  await page.getByLabel('Provider', { exact: true }).selectOption('local');
  await page.getByLabel('OpenAI-compatible server URL').fill(`${stub.origin}/v1`);
}

async function partId(page: Page, name: string): Promise<string> {
  const text = await textOf(featureRow(page, name).locator('.feature-id'));
  return text.replace('Part ID: ', '');
}

interface StoredNode {
  id: string;
  name?: string;
  locked: boolean;
  params: Record<string, unknown>;
  position: number[];
  material?: { color?: string };
  children?: StoredNode[];
}

interface StoredRevision {
  prompt: string;
  provider: string;
  doc: { nodes: StoredNode[] };
}

/** The open project's history as stored on the device, read through a connection of its own. */
function storedHistory(page: Page): Promise<{ history: StoredRevision[]; index: number }> {
  return page.evaluate(async () => {
    const result = <T,>(request: IDBRequest<T>) =>
      new Promise<T>((resolve, reject) => {
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    const db = await result(indexedDB.open('pelmox-library'));
    const states = (await result(db.transaction('states').objectStore('states').getAll())) as Array<{
      project: { history: StoredRevision[]; index: number };
    }>;
    db.close();
    if (states.length !== 1) throw new Error(`expected one stored project, found ${states.length}`);
    return states[0]!.project;
  });
}

async function storedCurrent(page: Page): Promise<StoredRevision> {
  const { history, index } = await storedHistory(page);
  return history[index]!;
}

function findNode(nodes: readonly StoredNode[], name: string): StoredNode | undefined {
  for (const node of nodes) {
    const found = node.name === name ? node : findNode(node.children ?? [], name);
    if (found) return found;
  }
  return undefined;
}

/** Records every change of the Accept button's disabled state from now on. */
async function watchAccept(page: Page): Promise<() => Promise<boolean[]>> {
  await acceptButton(page).evaluate((button) => {
    const states: boolean[] = [];
    (window as unknown as { acceptStates: boolean[] }).acceptStates = states;
    new MutationObserver(() => states.push(button.hasAttribute('disabled'))).observe(button, {
      attributes: true,
      attributeFilter: ['disabled'],
    });
  });
  return () => page.evaluate(() => (window as unknown as { acceptStates: boolean[] }).acceptStates);
}

interface GlWatch {
  contexts: WebGLRenderingContext[];
  /** Set when a close is awaited: whether the preview's context was already lost at the first frame without the dialog. */
  closed?: Promise<boolean>;
}

/** Page init script: keeps every WebGL context the page makes, so a scenario can tell which are still held. */
function watchGlContexts(): void {
  const watch: GlWatch = { contexts: [] };
  (window as unknown as { glWatch: GlWatch }).glWatch = watch;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
    const context = getContext.call(this, kind as '2d', ...(rest as [])) as unknown as WebGLRenderingContext | null;
    if (kind.startsWith('webgl') && context && !watch.contexts.includes(context)) watch.contexts.push(context);
    return context;
  } as typeof getContext;
}

function heldContexts(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { glWatch: GlWatch }).glWatch.contexts.filter((gl) => !gl.isContextLost()).length);
}

/** From now on, notes at the first frame without the review dialog whether its preview's context was lost by then. */
async function watchClose(page: Page): Promise<() => Promise<boolean>> {
  await page.evaluate(() => {
    const watch = (window as unknown as { glWatch: GlWatch }).glWatch;
    const preview = watch.contexts.find((gl) => (gl.canvas as HTMLCanvasElement).closest('dialog.ai-review'));
    if (!preview) throw new Error('the review dialog shows no WebGL view');
    watch.closed = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (document.querySelector('dialog.ai-review')) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(preview.isContextLost()));
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
  });
  return () => page.evaluate(() => (window as unknown as { glWatch: GlWatch }).glWatch.closed!);
}

describe('AI review dialog', () => {
  it('closes on Reject and on Accept before giving the preview’s graphics context back, which follows without disturbing the next review', async () => {
    const page = await studioWithRocket({ prepare: async (p) => void (await p.addInitScript(watchGlContexts)) });
    await viewsDrawn(page);
    const before = await storedHistory(page);
    const held = await heldContexts(page);

    await reviewOf(page, 'make it red');
    expect(await heldContexts(page)).toBe(held + 1);
    let lostWhenGone = await watchClose(page);
    await reviewDialog(page).locator('.review-footer').getByRole('button', { name: 'Reject changes' }).click();
    await reviewDialog(page).waitFor({ state: 'detached' });
    expect(await lostWhenGone()).toBe(false);

    // The next review opens at once, while the rejected preview's context may still be on its way out.
    await reviewOf(page, 'make it green');
    await expect.poll(() => heldContexts(page)).toBe(held + 1);
    expect(await storedHistory(page)).toEqual(before);
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');

    lostWhenGone = await watchClose(page);
    await acceptButton(page).click();
    await reviewDialog(page).waitFor({ state: 'detached' });
    expect(await lostWhenGone()).toBe(false);
    await expect.poll(() => heldContexts(page)).toBe(held);
    expect(await historySummary(page).textContent()).toBe('Revision history · 2');
    await expect.poll(() => saveStatus(page).textContent()).toContain('Saved on this device');
    expect(findNode((await storedCurrent(page)).doc.nodes, 'body')?.material?.color).toBe('#2e7d5b');
    // The studio's own view kept its context and draws the accepted model.
    await viewsDrawn(page);
    expect(await page.locator('.viewport-error').count()).toBe(0);
  });


  it('shows an edit before and after with its changes, and commits it on Accept as one revision that Undo reverts', async () => {
    const page = await studioWithRocket();
    await openFeaturePanel(page);
    await featureRow(page, 'nose_band').getByRole('checkbox').check();
    await featureRow(page, 'window_glass').getByRole('checkbox').check();
    await page.getByLabel('Edit chosen features').waitFor();

    const dialog = await reviewOf(page, 'set the cylinder diameter to 6mm');
    expect(await dialog.locator('.review-prompt').textContent()).toBe('set the cylinder diameter to 6mm');
    expect(await dialog.locator('.review-meta').textContent()).toBe('Demo (offline, no key) · demo · 2 chosen features');
    const changes = dialog.getByRole('region', { name: 'Proposed changes' });
    expect(await changes.getByRole('heading', { level: 3 }).textContent()).toBe('2 parts affected');
    const band = changes.getByRole('article', { name: 'nose_band · changed' });
    expect(await band.locator('.review-field').allTextContents()).toEqual([
      'Top radius360 mm → changes to 3 mm',
      'Bottom radius400 mm → changes to 3 mm',
      'Radius— → changes to 3 mm',
    ]);
    expect(await textOf(changes.getByRole('article', { name: 'window_glass · changed' }))).toContain(
      'Radius130 mm → changes to 3 mm',
    );
    expect(await dialog.locator('.review-caption').textContent()).toMatch(/^Drag to orbit, pinch to zoom\. Proposed model\./);
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-review-after.png' });

    // Before shows the current model; Accept waits for its build.
    const watched = await watchAccept(page);
    await dialog.getByRole('button', { name: 'Before' }).click();
    expect(await dialog.getByRole('button', { name: 'Before' }).getAttribute('aria-pressed')).toBe('true');
    expect(await dialog.getByRole('button', { name: 'After' }).getAttribute('aria-pressed')).toBe('false');
    expect(await dialog.locator('.review-caption').textContent()).toMatch(/ Current model\. /);
    await waitEnabled(acceptButton(page));
    expect(await watched()).toEqual([true, false]);
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-review-before.png' });
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');

    await acceptButton(page).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await textOf(noticeLine(page))).toBe('AI changes accepted. Undo restores the previous revision.');
    expect(await historySummary(page).textContent()).toBe('Revision history · 2');
    await expect.poll(() => saveStatus(page).textContent()).toContain('Saved on this device');
    const { history, index } = await storedHistory(page);
    expect([history.length, index]).toEqual([2, 1]);
    expect(history[1]).toMatchObject({ prompt: 'set the cylinder diameter to 6mm', provider: 'Demo (offline, no key) · demo' });
    expect(findNode(history[1]!.doc.nodes, 'nose_band')?.params).toMatchObject({ radius: 0.003, radiusTop: 0.003 });
    // The chosen features still name parts, so they stay chosen.
    await page.getByLabel('Edit chosen features').waitFor();

    await page.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(async () => (await storedHistory(page)).index).toBe(0);
    expect(await historySummary(page).textContent()).toBe('Revision history · 2');
  });

  it('leaves the model unchanged when the change is rejected, by either button or by Escape', async () => {
    const page = await studioWithRocket();
    const before = await storedHistory(page);

    await reviewOf(page, 'make it red');
    await page.keyboard.press('Escape');
    await reviewDialog(page).waitFor({ state: 'detached' });

    await reviewOf(page, 'make it green');
    await reviewDialog(page).locator('.review-header').getByRole('button', { name: 'Reject changes' }).click();
    await reviewDialog(page).waitFor({ state: 'detached' });

    // One column on a narrow window.
    await page.setViewportSize({ width: 700, height: 860 });
    await reviewOf(page, 'make it black');
    const box = await reviewDialog(page).boundingBox();
    expect([box?.width, box?.height]).toEqual([688, 848]);
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-review-narrow.png' });
    await reviewDialog(page).locator('.review-footer').getByRole('button', { name: 'Reject changes' }).click();
    await reviewDialog(page).waitFor({ state: 'detached' });

    await waitEnabled(primaryButton(page));
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    expect(await noticeLine(page).count()).toBe(0);
    expect(await storedHistory(page)).toEqual(before);
  });

  it('refuses an accept as stale after the project changed in another tab, changing nothing', async () => {
    const page = await studioWithRocket();
    await reviewOf(page, 'make it blue');

    // The same project, open in a second tab of the same browser, loses a part there.
    const other = await studio!.context.newPage();
    await other.setViewportSize({ width: 1400, height: 900 });
    await other.goto(studio!.baseUrl);
    await waitEnabled(primaryButton(other));
    await other.getByRole('group', { name: 'Model parts' }).getByRole('button', { name: /\bflame\b/ }).click();
    await other.keyboard.press('Delete');
    await expect.poll(() => historySummary(other).textContent()).toBe('Revision history · 2');
    await expect.poll(() => saveStatus(other).textContent()).toContain('Saved on this device');
    const saved = await storedHistory(other);

    // Escape while the accept is being validated does nothing: the refusal shows in the dialog.
    await page.bringToFront();
    await acceptButton(page).evaluate((button: HTMLButtonElement) => {
      button.click();
      const dialog = button.closest('dialog') as HTMLDialogElement;
      dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      dialog.dispatchEvent(new Event('cancel', { cancelable: true }));
    });
    const alert = reviewDialog(page).getByRole('alert');
    expect(await textOf(alert)).toBe(staleMessage);
    expect(await acceptButton(page).textContent()).toBe('Accept changes');
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-review-stale.png' });
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');

    await reviewDialog(page).locator('.review-footer').getByRole('button', { name: 'Reject changes' }).click();
    await reviewDialog(page).waitFor({ state: 'detached' });
    expect(await historySummary(page).textContent()).toBe('Revision history · 1');
    expect(await storedHistory(page)).toEqual(saved);
    expect(saved.history).toHaveLength(2);
  });
});

describe('feature scope panel', () => {
  it('locks features, sets true cylinder diameters, and sends its scope and switches with every AI edit', async () => {
    const page = await studioWithRocket();
    await openFeaturePanel(page);
    expect(await page.getByLabel('Preserve placement (origins and orientation)').isChecked()).toBe(true);
    expect(await page.getByLabel('Allow adding/removing parts').isChecked()).toBe(false);
    expect(await page.getByRole('button', { name: 'Use viewport selection' }).isDisabled()).toBe(true);

    // A locked group locks its features for targeting; only the group itself can be unlocked.
    await page.getByRole('button', { name: 'Lock feature window', exact: true }).click();
    await page.getByRole('button', { name: 'Unlock feature window', exact: true }).waitFor();
    expect(await featureRow(page, 'window_glass').locator('small').textContent()).toBe('cylinder · Locked');
    expect(await page.getByLabel('Target window_glass').isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Lock feature window_glass' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Unlock feature window', exact: true }).click();
    await page.getByRole('button', { name: 'Lock feature window', exact: true }).waitFor();
    expect(await page.locator('.history .revision-prompt').allTextContents()).toEqual([
      'A retro rocket ship with three fins and a round window',
      'Locked feature',
      'Unlocked feature',
    ]);

    // Diameters: only when every chosen feature is a cylinder.
    const setDiameters = page.getByRole('button', { name: 'Set selected diameters' });
    expect(await setDiameters.isDisabled()).toBe(true);
    await page.getByLabel('Target window_glass').check();
    await page.getByLabel('Target body').check();
    expect(await setDiameters.isDisabled()).toBe(true);
    await page.getByLabel('Target body').uncheck();
    await page.getByLabel('Diameter (mm)').fill('2.5');
    await setDiameters.click();
    await expect.poll(() => page.locator('.history .revision-prompt').last().textContent()).toBe(
      'Set feature diameters to 2.5 mm',
    );
    await expect.poll(() => saveStatus(page).textContent()).toContain('Saved on this device');
    expect(findNode((await storedCurrent(page)).doc.nodes, 'window_glass')?.params).toMatchObject({ radius: 0.00125 });
    await viewsDrawn(page);
    await page.screenshot({ path: '/tmp/pelmox-feature-scope.png' });

    // The chosen feature is the scope of the next AI edit, with the panel's switches.
    await useStub(page);
    await page.getByLabel('Allow adding/removing parts').check();
    stub.script({ kind: 'success', text: 'no JSON here' });
    await primaryButton(page).click();
    await expect.poll(() => errorLine(page).textContent()).toBe('The model did not return JSON');
    const glass = await partId(page, 'window_glass');
    expect(stub.requests[0]?.json).toMatchObject({
      messages: [{}, { content: expect.stringContaining(`"scopeIds":["${glass}"],"preservePlacement":true,"allowStructure":true`) }],
    });

    // Back to the viewport selection (none: the whole model).
    await page.getByRole('button', { name: 'Use viewport selection' }).click();
    await page.getByLabel('Edit current model').waitFor();
    await page.getByLabel('Preserve placement (origins and orientation)').uncheck();
    stub.script({ kind: 'success', text: 'no JSON here' });
    await primaryButton(page).click();
    await expect.poll(() => stub.requests.length).toBe(2);
    const request = String((stub.requests[1]?.json as { messages: Array<{ content: string }> }).messages[1]?.content);
    expect(JSON.parse(request)).toMatchObject({ preservePlacement: false, allowStructure: true });
    expect(JSON.parse(request).scopeIds).toHaveLength(8);
  });

  it('keeps a locked feature as it is whatever an edit reply asks', async () => {
    const page = await studioWithRocket();
    await openFeaturePanel(page);
    await page.getByRole('button', { name: 'Lock feature nose_band' }).click();
    await page.getByRole('button', { name: 'Unlock feature nose_band' }).waitFor();
    await page.getByRole('button', { name: 'Lock feature window_glass' }).click();
    await page.getByRole('button', { name: 'Unlock feature window_glass' }).waitFor();
    expect(await page.getByLabel('Target nose_band').isDisabled()).toBe(true);
    await featureList(page).screenshot({ path: '/tmp/pelmox-feature-locks.png' });
    await expect.poll(() => saveStatus(page).textContent()).toContain('Saved on this device');
    const locked = await storedHistory(page);
    const band = findNode(locked.history[locked.index]!.doc.nodes, 'nose_band')!;
    const glass = findNode(locked.history[locked.index]!.doc.nodes, 'window_glass')!;
    const windowId = await partId(page, 'window');
    expect([band.locked, glass.locked]).toEqual([true, true]);

    await useStub(page);
    await page.getByLabel('Allow adding/removing parts').check();
    await page.getByLabel('Preserve placement (origins and orientation)').uncheck();
    const edit = (...operations: unknown[]) => JSON.stringify({ version: 1, operations });
    const replies: Array<[string, string]> = [
      [edit({ op: 'update', id: band.id, changes: { position: [0, 3, 0] } }), lockedMessage],
      [edit({ op: 'update', id: band.id, changes: { material: { color: '#00ff00' } } }), lockedMessage],
      [edit({ op: 'delete', id: band.id }), lockedMessage],
      [edit({ op: 'update', id: band.id, changes: { locked: false } }), lockedMessage],
      [edit({ op: 'update', id: band.id, changes: { name: 'free' }, locked: false }), unsupportedField],
      // Deleting the group that holds a locked part would take the part with it.
      [edit({ op: 'delete', id: windowId }), 'Locked part cannot change: window_glass'],
      // A whole scene in place of a proposal, the lock lifted.
      [JSON.stringify({ version: 2, nodes: [{ ...band, locked: false, position: [0, 5, 0] }] }), unsupportedField],
    ];
    for (const [reply, message] of replies) {
      stub.script({ kind: 'success', text: reply });
      await primaryButton(page).click();
      await expect.poll(() => errorLine(page).textContent()).toBe(message);
      await waitEnabled(primaryButton(page));
      expect(await reviewDialog(page).count()).toBe(0);
    }
    expect(stub.requests).toHaveLength(replies.length);

    // A new model in place of this one would replace the locked part, so it is refused as well.
    await page.getByLabel('Edit current model').uncheck();
    await primaryButton(page).click();
    await expect.poll(() => errorLine(page).textContent()).toBe(lockedMessage);
    expect(await historySummary(page).textContent()).toBe('Revision history · 3');
    expect(await storedHistory(page)).toEqual(locked);

    // An edit of the whole model that the checks accept leaves the locked parts out of it.
    await page.getByLabel('Edit current model').check();
    await page.getByLabel('Provider', { exact: true }).selectOption('demo');
    const dialog = await reviewOf(page, 'make it blue');
    const names = await dialog.locator('.review-card h4').allTextContents();
    expect(names).toContain('body · changed');
    expect(names.some((name) => /nose_band|window_glass/.test(name))).toBe(false);
    await acceptButton(page).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => saveStatus(page).textContent()).toContain('Saved on this device');
    const after = (await storedCurrent(page)).doc.nodes;
    expect(findNode(after, 'nose_band')).toEqual(band);
    expect(findNode(after, 'window_glass')).toEqual(glass);
    expect(findNode(after, 'body')?.material?.color).toBe('#4389df');
  });

  it('keeps Accept in view beside a change list longer than the window', async () => {
    const page = await studioWithRocket();
    await page.getByLabel('Edit current model').uncheck();
    const dialog = await reviewOf(page, 'a red robot');
    expect(await dialog.locator('.review-card').count()).toBeGreaterThan(10);
    // Visible and on top at its own centre, without scrolling the dialog.
    const onTop = (name: string) =>
      dialog.getByRole('button', { name }).last().evaluate((button) => {
        const box = button.getBoundingClientRect();
        return box.bottom <= window.innerHeight && document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) === button;
      });
    expect(await onTop('Accept changes')).toBe(true);
    expect(await onTop('Reject changes')).toBe(true);
  });
});
