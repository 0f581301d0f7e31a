import type { Disposable, Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';

/** Deterministic letters that the browser's storage compression cannot shrink. */
function noise(seed: number, length: number): string {
  let state = seed;
  let text = '';
  for (let i = 0; i < length; i += 1) {
    state = (state * 1103515245 + 12345) % 2147483648;
    text += 'abcdefghijklmnopqrstuvwxyz0123456789'[(state >>> 16) % 36];
  }
  return text;
}

/**
 * What an older single-project build left in local storage: one AI revision of 60 parts with
 * long names, so that every save of it needs far more room than the storage-full scenario leaves.
 */
const shelfCount = 60;
const legacyHistory = {
  index: 0,
  history: [
    {
      prompt: `A tall bookshelf, ${noise(1, 1500)}`,
      provider: 'Offline demo',
      ms: 1500,
      doc: {
        version: 3,
        name: 'Bookshelf',
        units: 'm',
        nodes: Array.from({ length: shelfCount }, (_, i) => ({
          type: 'box',
          name: `Shelf ${i + 1} ${noise(i + 2, 70)}`,
          params: { width: 1, height: 0.04, depth: 0.3 },
          position: [0, i * 0.1, 0],
        })),
      },
    },
  ],
};

const conflictMessage = 'This project changed in another tab. Reopen it or save your work as a new project copy.';
const storageFullMessage = 'Device storage is full. Your previous save is intact. Export a backup before freeing storage.';

interface StoredLibrary {
  projects: { name: string; version: number }[];
  states: { revisions: number; checkpoints: number }[];
  legacyImported: boolean;
}

/** The library as it is on the device, read through a connection of its own. */
function storedLibrary(page: Page): Promise<StoredLibrary> {
  return page.evaluate(async () => {
    const result = <T,>(request: IDBRequest<T>) =>
      new Promise<T>((resolve, reject) => {
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    const db = await result(indexedDB.open('pelmox-library'));
    const all = (store: string) => result(db.transaction(store).objectStore(store).getAll()) as Promise<Record<string, unknown>[]>;
    const [projects, states, meta] = [await all('projects'), await all('states'), await all('meta')];
    db.close();
    return {
      projects: projects.map((p) => ({ name: p.name as string, version: p.version as number })),
      states: states.map((s) => ({
        revisions: (s.project as { history: unknown[] }).history.length,
        checkpoints: (s.checkpoints as unknown[]).length,
      })),
      legacyImported: meta.some((m) => m.id === 'legacyImported'),
    };
  });
}

/** The project section and stage header as the user reads them. */
async function shown(page: Page) {
  const input = page.getByLabel('Project name');
  return {
    name: await input.inputValue(),
    enabled: await input.isEnabled(),
    status: await page.locator('.save-status').textContent(),
    error: (await page.locator('.workspace-header .error').allTextContents()).join(''),
    title: await page.locator('.stage-header h1').textContent(),
    statusLine: await page.locator('.stage-header .status-line').textContent(),
  };
}

/** Waits until the workspace has opened its project and saved everything it holds. */
async function settled(page: Page): Promise<void> {
  await page.locator('.workspace-header input:enabled').waitFor();
  await page.locator('.save-status', { hasText: 'Saved on this device' }).waitFor();
}

describe('the project workspace on the device', () => {
  let studio: Studio;
  let page: Page;

  beforeAll(async () => {
    // The legacy entry is there before the very first start of the studio, and only then.
    let seeding: Disposable | undefined;
    studio = await openStudio('', {
      prepare: async (first) => {
        seeding = await first.addInitScript((text) => localStorage.setItem('pelmox.project', text), JSON.stringify(legacyHistory));
      },
    });
    await seeding?.dispose();
    page = studio.page;
    await settled(page);
  });

  afterAll(async () => {
    await studio?.close();
  });

  it('imports the project an older build kept on the first start and removes the old entry', async () => {
    expect(await shown(page)).toMatchObject({
      name: 'Bookshelf',
      enabled: true,
      title: 'Bookshelf',
      statusLine: `${shelfCount} parts · Saved on this device`,
    });
    await expect(page.locator('.history-section summary').textContent()).resolves.toBe('Revision history · 1');
    expect(await page.evaluate(() => localStorage.getItem('pelmox.project'))).toBeNull();
    expect(await storedLibrary(page)).toEqual({
      projects: [{ name: 'Bookshelf', version: 1 }],
      states: [{ revisions: 1, checkpoints: 0 }],
      legacyImported: true,
    });
  });

  it('keeps the controls disabled while the stored project loads', async () => {
    // Loading builds the stored model once in the build worker; hold its script back.
    const held: Route[] = [];
    await page.route('**/assets/build.worker*.js', (route) => void held.push(route));
    try {
      await page.reload();
      await expect.poll(() => held.length).toBeGreaterThan(0);
      expect(await shown(page)).toMatchObject({ enabled: false, status: 'Loading projects…' });
      await expect(page.getByRole('button', { name: 'Undo' }).isDisabled()).resolves.toBe(true);
    } finally {
      await page.unroute('**/assets/build.worker*.js');
      await Promise.all(held.map((route) => route.continue().catch(() => undefined)));
    }
    await settled(page);
    expect(await shown(page)).toMatchObject({ name: 'Bookshelf', enabled: true });
  });

  it('saves a typed project name on its own and shows it again after a reload', async () => {
    await page.getByLabel('Project name').fill('Desk lamp');
    await expect.poll(async () => (await storedLibrary(page)).projects).toEqual([{ name: 'Desk lamp', version: 2 }]);
    await settled(page);
    await page.reload();
    await settled(page);
    expect(await shown(page)).toMatchObject({
      name: 'Desk lamp',
      status: 'Saved on this device',
      error: '',
      title: 'Desk lamp',
      statusLine: `${shelfCount} parts · Saved on this device`,
    });
    // A rename leaves the model as it was: no recovery checkpoint.
    expect((await storedLibrary(page)).states).toEqual([{ revisions: 1, checkpoints: 0 }]);
  });

  it("refuses a stale tab's save and keeps the other tab's work", async () => {
    const other = await studio.context.newPage();
    try {
      await other.goto(studio.baseUrl);
      await settled(other);
      expect((await shown(other)).name).toBe('Desk lamp');

      await page.getByLabel('Project name').fill('Desk lamp, brass');
      await expect.poll(async () => (await storedLibrary(page)).projects).toEqual([{ name: 'Desk lamp, brass', version: 3 }]);

      await other.getByLabel('Project name').fill('Desk lamp, chrome');
      await other.locator('.workspace-header .error').waitFor();
      expect(await shown(other)).toMatchObject({
        name: 'Desk lamp, chrome',
        status: 'Not saved — export a backup',
        error: conflictMessage,
      });
      expect((await storedLibrary(page)).projects).toEqual([{ name: 'Desk lamp, brass', version: 3 }]);
      expect(await shown(page)).toMatchObject({ name: 'Desk lamp, brass', status: 'Saved on this device', error: '' });
    } finally {
      await other.close();
    }
  });

  it('keeps the previous save when the device storage is full, and asks before the page is left', async () => {
    // The browser keeps granting space it granted before the quota dropped for as long as the
    // database stays open, which outlasts the tab; a restart of the browser ends that. The
    // usage is read before it, as a restarted browser counts it only once a page opens it.
    const origin = new URL(studio.baseUrl).origin;
    const measure = await studio.context.newCDPSession(page);
    const { usage } = await measure.send('Storage.getUsageAndQuota', { origin });
    await measure.detach();
    page = await studio.restart();
    const cdp = await studio.context.newCDPSession(page);
    try {
      // Room for the start's small write, not for a save of the whole history.
      await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: usage + 2_000 });
      await page.goto(studio.baseUrl);
      await settled(page);

      await page.getByLabel('Project name').fill('Desk lamp, brass, polished to a mirror finish');
      await page.locator('.workspace-header .error').waitFor();
      // The save status leaves "Saving…" in a render of its own after the error appears.
      await expect.poll(() => shown(page)).toMatchObject({
        name: 'Desk lamp, brass, polished to a mirror finish',
        status: 'Not saved — export a backup',
        error: storageFullMessage,
        statusLine: `${shelfCount} parts · Not saved — export a backup`,
      });
      expect(await storedLibrary(page)).toMatchObject({
        projects: [{ name: 'Desk lamp, brass', version: 3 }],
        states: [{ revisions: 1, checkpoints: 0 }],
      });
    } finally {
      await cdp.send('Storage.overrideQuotaForOrigin', { origin });
      await cdp.detach();
    }

    const asked: string[] = [];
    page.once('dialog', (dialog) => {
      asked.push(dialog.type());
      void dialog.accept();
    });
    await page.reload();
    await settled(page);
    expect(asked).toEqual(['beforeunload']);
    expect(await shown(page)).toMatchObject({ name: 'Desk lamp, brass', status: 'Saved on this device', error: '' });
  });
});
