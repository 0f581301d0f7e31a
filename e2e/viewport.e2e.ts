import type { Route } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { contextLostMessage, webglUnavailableMessage } from '../web/viewport/viewportState';
import type { Studio } from './browser';
import { openHarness } from './harness';
import type { DocumentName, PixelSample } from './pages/viewport-harness';
import type { WorkerLog } from './pages/trackWorkers';
import type { ViewName } from '../web/viewport/framing';

let studio: Studio;

beforeAll(async () => {
  studio = await openHarness('viewport-harness.ts', 'Viewport harness ready');
});

afterAll(async () => {
  await studio?.close();
});

afterEach(async () => {
  await studio.page.unrouteAll({ behavior: 'ignoreErrors' });
  await studio.page.evaluate(() => {
    window.viewportHarness.setHidden(false);
    window.viewportHarness.unmount();
  });
});

type MountSettings = { doc?: DocumentName | null; view?: ViewName; selection?: string[]; gizmo?: boolean };
type Settings = { doc?: DocumentName | null; view?: ViewName; selection?: string[] };

const rootCount = () => studio.page.evaluate(() => window.viewportHarness.reports.roots.length);
const drawCount = () => studio.page.evaluate(() => window.viewportHarness.draws().count);
const text = (selector: string) => studio.page.evaluate((s) => window.viewportHarness.text(s), selector);
const workers = () => studio.page.evaluate(() => window.viewportHarness.workers) as Promise<WorkerLog[]>;
/** The draw count once the view has stopped drawing (the camera's glide after a fit has ended). */
const settle = () => studio.page.evaluate(() => window.viewportHarness.quiet());
/** The draw count after the view's loop has had `frames` more animation frames to draw in. */
const afterFrames = (frames: number) => studio.page.evaluate((n) => window.viewportHarness.afterFrames(n), frames);

/** Runs `act` and waits until a model is reported after it. */
async function reported(act: () => Promise<unknown>): Promise<void> {
  const before = await rootCount();
  await act();
  await studio.page.waitForFunction((n) => window.viewportHarness.reports.roots.slice(n).some((root) => root !== null), before);
}

/** Runs `act`, waits for the model it brings and resolves with that model's first draw. */
async function untilModel(act: () => Promise<unknown>): Promise<PixelSample> {
  await reported(act);
  return studio.page.evaluate(() => window.viewportHarness.modelDraw()!);
}

const mount = (settings: MountSettings) => untilModel(() => studio.page.evaluate((s) => window.viewportHarness.mount(s), settings));
const set = (settings: Settings) => untilModel(() => studio.page.evaluate((s) => window.viewportHarness.set(s), settings));

/** The pixels of the draw that follows a change of settings that needs no build. */
const drawAfter = (settings: Settings) =>
  studio.page.evaluate((s) => {
    const drawn = window.viewportHarness.nextDraw();
    window.viewportHarness.set(s);
    return drawn;
  }, settings);

/** The pixels of the draw after pressing "Fit model". */
const fitDraw = () =>
  studio.page.evaluate(() => {
    const drawn = window.viewportHarness.nextDraw();
    document.querySelector<HTMLButtonElement>('.frame-button')!.click();
    return drawn;
  });

/** Where, in client pixels, a sample's colour centroid lies. */
async function spotOf(sample: PixelSample, colour: keyof PixelSample['classes']) {
  const rect = await studio.page.evaluate(() => window.viewportHarness.canvasRect());
  const { x, y } = sample.classes[colour];
  return { x: rect.left + (0.5 + x) * rect.width, y: rect.top + (0.5 + y) * rect.height };
}

const signs = (sample: PixelSample) =>
  Object.fromEntries(
    (['red', 'green', 'blue'] as const).map((c) => {
      const { x, y, count } = sample.classes[c];
      const sign = (v: number) => (v > 0.05 ? '+' : v < -0.05 ? '-' : '0');
      return [c, count > 500 ? `${sign(x)}${sign(y)}` : 'unseen'];
    }),
  );

describe('drawing', () => {
  it('draws a built example in its colour, reports it with its very document, then draws nothing while idle', async () => {
    const drawn = await mount({ doc: 'basketball' });
    expect(drawn.classes.orange.count).toBeGreaterThan(3000);
    expect(await studio.page.evaluate(() => window.viewportHarness.reports.roots.at(-1))).toEqual({ name: 'Basketball', current: true });
    const idle = await settle();
    expect(await afterFrames(60)).toBe(idle);
  });

  it('draws nothing while the page is hidden and shows a model finished meanwhile as soon as it is visible', async () => {
    await mount({ doc: 'basketball' });
    await settle();
    await studio.page.evaluate(() => window.viewportHarness.setHidden(true));
    const hiddenFrom = await drawCount();
    await reported(() => studio.page.evaluate(() => window.viewportHarness.set({ doc: 'axes' })));
    expect(await afterFrames(30)).toBe(hiddenFrom);
    const shown = await studio.page.evaluate(() => {
      const drawn = window.viewportHarness.nextDraw();
      window.viewportHarness.setHidden(false);
      return drawn;
    });
    expect(shown.classes.red.count).toBeGreaterThan(500);
    expect(shown.classes.orange.count).toBe(0);
  });

  it('frees every replaced model: the renderer holds as much after switching back as before', async () => {
    await mount({ doc: 'robot' });
    const robot = await studio.page.evaluate(() => window.viewportHarness.memory());
    await set({ doc: 'parts300' });
    await set({ doc: 'robot' });
    expect(await studio.page.evaluate(() => window.viewportHarness.memory())).toEqual(robot);
  });
});

describe('standard views', () => {
  it('each view shows the parts where its camera sees them', async () => {
    // Red lies towards +X, green towards +Z, blue towards +Y; screen x grows right, y down.
    const perspective = await mount({ doc: 'axes' });
    const front = await drawAfter({ view: 'front' });
    const top = await drawAfter({ view: 'top' });
    const side = await drawAfter({ view: 'side' });
    expect(signs(front)).toEqual({ red: '++', green: '0+', blue: '0-' });
    expect(signs(top)).toEqual({ red: '+-', green: '0+', blue: '0-' });
    expect(signs(side)).toEqual({ red: '++', green: '-+', blue: '+-' });
    // The perspective view looks from the front right, above: green left of centre, every box in depth.
    expect(perspective.classes.green.x).toBeLessThan(-0.02);
    for (const colour of ['red', 'green', 'blue'] as const) {
      expect(perspective.classes[colour].count).toBeGreaterThan(front.classes[colour].count * 1.2);
    }
    // Back to where it began.
    expect((await drawAfter({ view: 'perspective' })).classes).toEqual(perspective.classes);
  });

  it('a view chosen during a rebuild is the one the next model is framed in', async () => {
    // With a part selected the rebuild keeps the view; the newly chosen one is framed all the same.
    await mount({ doc: 'basketball', selection: ['0'] });
    const drawn = await set({ doc: 'axes', view: 'top' });
    expect(signs(drawn)).toEqual({ red: '+-', green: '0+', blue: '0-' });
  });

  it('a view chosen while every part is hidden is kept, and framed when parts show again', async () => {
    await mount({ doc: 'axesHidden', selection: ['0'] });
    await studio.page.evaluate(() => window.viewportHarness.set({ view: 'side' }));
    const drawn = await set({ doc: 'axes' });
    expect(signs(drawn)).toEqual({ red: '++', green: '-+', blue: '+-' });
  });
});

describe('status and error lines', () => {
  it('says "Building geometry…" while a build runs', async () => {
    const held: Route[] = [];
    await studio.page.route('**/assets/build.worker*.js', (route) => {
      held.push(route);
    });
    await studio.page.evaluate(() => window.viewportHarness.mount({ doc: 'axes' }));
    await expect.poll(() => held.length).toBe(1);
    expect(await studio.page.getByRole('status').textContent()).toBe('Building geometry…');
    await studio.page.unroute('**/assets/build.worker*.js');
    await Promise.all(held.map((route) => route.continue().catch(() => undefined)));
    await expect.poll(() => text('.viewport-status')).toBeNull();
  });

  it('shows a build failure in the alert line and no model', async () => {
    await mount({ doc: 'axes' });
    await studio.page.evaluate(() => window.viewportHarness.set({ doc: 'refused' }));
    await expect.poll(() => text('[role="alert"]')).toBe('Too many nodes (max 300)');
    expect(await studio.page.evaluate(() => window.viewportHarness.reports.roots.at(-1))).toBeNull();
    expect(await text('.viewport-status')).toBeNull();
  });

  it('keeps telling of a lost context, even after later builds', async () => {
    await mount({ doc: 'axes' });
    await studio.page.evaluate(() => window.viewportHarness.loseContext());
    await expect.poll(() => text('[role="alert"]')).toBe(contextLostMessage);
    await reported(() => studio.page.evaluate(() => window.viewportHarness.set({ doc: 'basketball' })));
    expect(await text('[role="alert"]')).toBe(contextLostMessage);
    // No blank picture replaces a project's thumbnail.
    await expect(studio.page.evaluate(() => window.viewportHarness.captureView())).rejects.toThrow('Thumbnail unavailable');
  });

  it('says WebGL is unavailable and builds nothing', async () => {
    // The previous view is gone with its last report (see afterEach); a view that builds
    // reports from its mount on and starts a build worker before its first re-render.
    const [roots, started] = [await rootCount(), (await workers()).length];
    await studio.page.evaluate(() => window.viewportHarness.mountWithoutWebgl('axes'));
    await expect.poll(() => text('[role="alert"]')).toBe(webglUnavailableMessage);
    expect(await rootCount()).toBe(roots);
    expect((await workers()).length).toBe(started);
  });

  it('a newer document stops the running build; only the newest model is shown', async () => {
    const held: Route[] = [];
    await studio.page.route('**/assets/build.worker*.js', (route) => {
      held.push(route);
    });
    const before = (await workers()).length;
    const roots = await rootCount();
    await studio.page.evaluate(() => window.viewportHarness.mount({ doc: 'parts300' }));
    await expect.poll(() => held.length).toBe(1);
    await studio.page.evaluate(() => window.viewportHarness.set({ doc: 'robot' }));
    await expect.poll(() => held.length).toBe(2);
    await studio.page.unroute('**/assets/build.worker*.js');
    await Promise.all(held.map((route) => route.continue().catch(() => undefined)));
    await studio.page.waitForFunction((n) => window.viewportHarness.reports.roots.slice(n).some((root) => root !== null), roots);
    // Once both workers are ended, neither build can report anything more.
    await expect.poll(async () => (await workers()).slice(before).map((w) => w.terminations)).toEqual([1, 1]);
    const shown = (await studio.page.evaluate(() => window.viewportHarness.reports.roots)).slice(roots);
    expect(shown.filter((root) => root !== null)).toEqual([{ name: 'Workshop robot', current: true }]);
  });
});

describe('thumbnails', () => {
  it('captures the view as a 240 × 160 WebP without the selection outline, which shows again after', async () => {
    await mount({ doc: 'axes' });
    const outlined = await drawAfter({ selection: ['3'] });
    expect(outlined.classes.orange.count).toBeGreaterThan(20);
    const picture = await studio.page.evaluate(() => window.viewportHarness.captureView());
    expect([picture.type, picture.width, picture.height]).toEqual(['image/webp', 240, 160]);
    expect(picture.classes.orange.count).toBe(0);
    expect(picture.classes.red.count).toBeGreaterThan(200);
    expect((await fitDraw()).classes.orange.count).toBeGreaterThan(20);
  });

  it('renders many component pictures through one shared renderer without costing the view its context', async () => {
    await mount({ doc: 'axes' });
    const pictures = await studio.page.evaluate(() => window.viewportHarness.componentPictures('basketball', 40));
    expect(pictures.sizes).toEqual(['240x160']);
    expect(pictures.last.type).toBe('image/webp');
    expect(pictures.last.classes.orange.count).toBeGreaterThan(2000);
    expect(await text('[role="alert"]')).toBeNull();
    expect((await drawAfter({ view: 'front' })).classes.red.count).toBeGreaterThan(500);
  });

  it('keeps the PNG of a web view that cannot encode WebP, and fails only without any image', async () => {
    const png = await studio.page.evaluate(() => window.viewportHarness.pictureWith('png'));
    // A 600 × 300 red canvas: 240 × 120 of red between two bands of the fill.
    expect(png).toMatchObject({ type: 'image/png', width: 240, height: 160 });
    expect((png as PixelSample).classes.red.count).toBe(240 * 120);
    expect(await studio.page.evaluate(() => window.viewportHarness.pictureWith('none'))).toEqual({ error: 'Thumbnail unavailable' });
  });
});

describe('picking and the gizmo', () => {
  const reports = () => studio.page.evaluate(() => window.viewportHarness.reports);

  it('a click picks the part under the pointer, empty space picks nothing, and a drag never picks', async () => {
    const drawn = await mount({ doc: 'axes', view: 'front' });
    const selectsBefore = (await reports()).selects.length;
    const red = await spotOf(drawn, 'red');
    const green = await spotOf(drawn, 'green');
    await studio.page.mouse.click(red.x, red.y);
    await studio.page.keyboard.down('Shift');
    await studio.page.mouse.click(green.x, green.y);
    await studio.page.keyboard.up('Shift');
    const rect = await studio.page.evaluate(() => window.viewportHarness.canvasRect());
    await studio.page.mouse.click(rect.left + rect.width - 5, rect.top + rect.height - 5);
    await studio.page.mouse.move(red.x, red.y);
    await studio.page.mouse.down();
    await studio.page.mouse.move(red.x + 30, red.y, { steps: 5 });
    await studio.page.mouse.up();
    await expect.poll(async () => (await reports()).selects.slice(selectsBefore)).toEqual([
      ['0', false],
      ['1', true],
      [null, false],
    ]);
  });

  /** The axes in the front view with the gizmo on the red box; where the box lies, and its draw at rest. */
  async function gizmoOnRed() {
    const plain = await mount({ doc: 'axes', view: 'front' });
    const resting = await drawAfter({ selection: ['0'] });
    return { red: await spotOf(plain, 'red'), resting };
  }

  /** Presses on the gizmo's X handle, drags 60 px to the right, and returns the draw at +70 px. */
  async function dragRight(red: { x: number; y: number }): Promise<PixelSample> {
    await studio.page.mouse.move(red.x + 10, red.y);
    await studio.page.mouse.down();
    await studio.page.mouse.move(red.x + 60, red.y, { steps: 5 });
    await studio.page.evaluate(() => window.viewportHarness.arm());
    await studio.page.mouse.move(red.x + 70, red.y);
    return studio.page.evaluate(() => window.viewportHarness.armed()!);
  }

  it('a gizmo drag moves the part on screen, snaps it back and reports its new transform once', async () => {
    const { red, resting } = await gizmoOnRed();
    const before = await reports();
    const moved = await dragRight(red);
    expect(moved.classes.red.x).toBeGreaterThan(resting.classes.red.x + 0.05);
    await studio.page.mouse.up();
    const after = await reports();
    expect(after.dragging.slice(before.dragging.length)).toEqual([true, false]);
    expect(after.selects.length).toBe(before.selects.length);
    const changes = after.transforms.slice(before.transforms.length) as [string, { position: number[]; scale: number[] }][];
    expect(changes).toHaveLength(1);
    const [path, change] = changes[0]!;
    expect(path).toBe('0');
    expect(change.position[0]).toBeGreaterThan(2);
    expect(change.position[1]).toBeCloseTo(0, 3);
    expect(change.position[2]).toBeCloseTo(0, 3);
    expect(change.scale).toEqual([1, 1, 1]);
    // The part is back where the document has it until the owner commits the change.
    expect((await fitDraw()).classes.red.x).toBeCloseTo(resting.classes.red.x, 2);
  });

  it('Escape during a drag puts the part back and reports nothing; the release picks nothing', async () => {
    const { red, resting } = await gizmoOnRed();
    const before = await reports();
    await dragRight(red);
    await studio.page.keyboard.press('Escape');
    await studio.page.mouse.move(red.x + 90, red.y, { steps: 2 });
    await studio.page.mouse.up();
    await expect.poll(async () => (await reports()).dragging.slice(before.dragging.length)).toEqual([true, false]);
    // A draw after the release comes after every handler of that release.
    const fitted = await fitDraw();
    const after = await reports();
    expect(after.transforms.length).toBe(before.transforms.length);
    expect(after.selects.length).toBe(before.selects.length);
    expect(fitted.classes.red.x).toBeCloseTo(resting.classes.red.x, 2);
  });
});
