import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { Download, Page } from 'playwright-core';
import { unzipSync } from 'fflate';
import { ALL_FORMATS, BufferSource, EncodedPacketSink, Input } from 'mediabunny';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStudio, type Studio } from './browser';
import { generateDemoRobot } from './studioSteps';

/**
 * "Present & share" in the built studio: a demo model presented with a new look, saved as a PNG
 * still and a turntable frame archive, shared as a compact viewer link that opens in the viewer
 * page, and saved as a viewer file.
 */

let studio: Studio;
let page: Page;
/** The PNG still of the presented view, which the turntable video starts from. */
let still: Buffer;

const dialog = () => page.locator('dialog.presentation-dialog');
const notice = () => dialog().locator('.workbench .notice[role="status"]');
const dialogButton = (name: string | RegExp) => dialog().getByRole('button', { name, exact: typeof name === 'string' });
const presentButton = () => page.locator('.toolbar').getByRole('button', { name: 'Present & share', exact: true });

async function bytesOf(download: Download): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

async function downloadFrom(name: string | RegExp, timeout?: number): Promise<{ name: string; bytes: Buffer }> {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout }), dialogButton(name).click()]);
  return { name: download.suggestedFilename(), bytes: await bytesOf(download) };
}

/** A saved video as its container tells it: length in seconds, frame count and picture size. */
async function videoFacts(bytes: Buffer): Promise<{ seconds: number; frames: number; size: [number, number] }> {
  const input = new Input({ source: new BufferSource(new Uint8Array(bytes)), formats: ALL_FORMATS });
  const track = await input.getPrimaryVideoTrack();
  if (!track) throw new Error('the video has no video track');
  let frames = 0;
  for await (const _packet of new EncodedPacketSink(track).packets()) frames += 1;
  return { seconds: await input.computeDuration(), frames, size: [track.displayWidth, track.displayHeight] };
}

/**
 * FFmpeg's reading of frames of a saved video against the still of the same view: the names of
 * the checks of tools/check_video_frames.mjs that fail (size, upright, background corners, and
 * the first frame listed showing the still), and what it measured.
 */
async function framesAgainstStill(
  still: Buffer,
  video: { name: string; bytes: Buffer },
  background: string,
  frames: number[],
): Promise<{ failed: string[]; details: unknown }> {
  const folder = await mkdtemp(join(tmpdir(), 'pelmox-video-'));
  try {
    const stillPath = join(folder, 'still.png');
    const videoPath = join(folder, video.name);
    await writeFile(stillPath, still);
    await writeFile(videoPath, video.bytes);
    const checker = fileURLToPath(new URL('../tools/check_video_frames.mjs', import.meta.url));
    // The checker exits with 1 when a check fails; its report is on its output either way.
    const { stdout } = await promisify(execFile)('node', [checker, stillPath, videoPath, background, frames.join(',')]).catch(
      (failure: { stdout?: string }) => ({ stdout: failure.stdout ?? '' }),
    );
    const report = JSON.parse(stdout) as { checks: Record<string, boolean>; details: unknown };
    return { failed: Object.keys(report.checks).filter((name) => !report.checks[name]), details: report.details };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

async function waitForPresentation(target: Page): Promise<void> {
  await target.getByRole('button', { name: 'Fit presentation' }).and(target.locator(':enabled')).waitFor();
}

/** Share of the preview's pixels that clearly differ from the default background colour. */
async function modelShare(target: Page): Promise<number> {
  const png = await target.locator('.presentation-canvas').screenshot();
  return target.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    let differing = 0;
    for (let i = 0; i < data.length; i += 4) {
      const distance = Math.abs(data[i]! - 0x18) + Math.abs(data[i + 1]! - 0x23) + Math.abs(data[i + 2]! - 0x2f);
      if (distance > 60) differing += 1;
    }
    return differing / (data.length / 4);
  }, png.toString('base64'));
}

const tinyBlock = {
  version: 3,
  name: 'Tiny block',
  units: 'm',
  nodes: [{ id: 'block', type: 'box', params: { width: 0.4, height: 0.3, depth: 0.2 }, material: { color: '#ef9b55' } }],
};

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize({ width: 1400, height: 900 });
  await studio.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: studio.baseUrl });
});

afterAll(async () => {
  await studio?.close();
});

describe('present and share', () => {
  let link = '';

  it('opens the presentation of a demo model and saves a PNG still in the chosen look', async () => {
    expect(await presentButton().isEnabled()).toBe(false);
    await generateDemoRobot(page);
    await expect.poll(() => presentButton().isEnabled()).toBe(true);

    await presentButton().click();
    await dialog().getByRole('heading', { name: 'Give your model its moment.' }).waitFor();
    await waitForPresentation(page);
    expect(await modelShare(page)).toBeGreaterThan(0.02);

    const sunset = dialog().getByRole('group', { name: 'Lighting presets' }).getByRole('button', { name: 'Warm sunset' });
    await sunset.click();
    expect(await sunset.getAttribute('aria-pressed')).toBe('true');
    await dialog().getByLabel('Image shape').selectOption('landscape');

    const saved = await downloadFrom('Save PNG · 1024 × 576');
    expect(saved.name).toBe('workshop-robot.png');
    expect(saved.bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
    expect([saved.bytes.readUInt32BE(16), saved.bytes.readUInt32BE(20)]).toEqual([1024, 576]);
    still = saved.bytes;
    await expect.poll(() => notice().textContent()).toBe('Export saved.');
  });

  it('saves the turntable as 36 frames and a README in a ZIP', async () => {
    const frames = await downloadFrom('Save turntable PNG frames');
    expect(frames.name).toBe('workshop-robot-turntable-frames.zip');
    const entries = unzipSync(new Uint8Array(frames.bytes));
    const names = Object.keys(entries);
    expect(names).toHaveLength(37);
    expect([names[0], names[35], names[36]]).toEqual(['frame-000.png', 'frame-035.png', 'README.txt']);
    const first = Buffer.from(entries['frame-000.png']!);
    expect([first.readUInt32BE(16), first.readUInt32BE(20)]).toEqual([512, 288]);
    await waitForPresentation(page);
  });

  it('records a turntable video of the chosen length, 24 frames a second however slow the drawing, upright on the background from its first frame, and offers its preview', async () => {
    // Every one of the 96 frames is drawn and encoded in turn, which takes a while in software.
    const video = await downloadFrom('Record turntable video', 300_000);
    expect(video.name).toMatch(/^workshop-robot-turntable\.(webm|mp4)$/);
    const facts = await videoFacts(video.bytes);
    expect(facts.seconds).toBeCloseTo(4, 1);
    expect(facts.frames).toBe(96);
    expect(facts.size).toEqual([1024, 576]);
    // The turn starts and ends at the still's view.
    const frames = await framesAgainstStill(still, video, '#18232f', [0, 95]);
    expect(frames.failed, JSON.stringify(frames.details)).toEqual([]);
    await expect.poll(() => notice().textContent()).toBe('Export saved.');
    const preview = dialog().locator('.turntable-preview video');
    expect(await preview.evaluate((element: HTMLVideoElement) => element.muted && element.controls && element.src.startsWith('blob:'))).toBe(true);
  }, 360_000);

  it('refuses a link for a model too large for one, and saves it as a viewer file', async () => {
    await dialogButton('Create viewer link').click();
    await expect
      .poll(() => dialog().getByRole('alert').textContent())
      .toBe('This model is too large for a viewer link. Use a viewer file instead.');
    expect(await dialog().getByRole('textbox', { name: 'Viewer link' }).count()).toBe(0);

    const file = await downloadFrom('Save viewer file');
    expect(file.name).toBe('workshop-robot.pelmoxview');
    expect(file.bytes.subarray(0, 8).toString('latin1')).toBe('PXVIEW1\n');
    const meta = JSON.parse(file.bytes.subarray(12, 12 + file.bytes.readUInt32LE(8)).toString('utf8'));
    expect(meta).toMatchObject({ version: 1, title: 'Workshop robot', settings: { preset: 'sunset', aspect: 'landscape' } });
    expect(file.bytes.subarray(12 + file.bytes.readUInt32LE(8), 16 + file.bytes.readUInt32LE(8)).toString('latin1')).toBe('glTF');
    await expect.poll(() => notice().textContent()).toBe('Viewer file saved. Send it with the viewer address below.');
    expect(await dialog().getByRole('alert').count()).toBe(0);
  });

  it('closes with Escape and reopens with the look chosen before', async () => {
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);

    // A single block, small enough for a compact link.
    await page.locator('.toolbar').getByRole('button', { name: 'Scene JSON', exact: true }).click();
    await page.getByRole('textbox', { name: 'Scene JSON' }).fill(JSON.stringify(tinyBlock));
    await page.getByRole('button', { name: 'Apply JSON' }).click();
    await expect.poll(() => page.locator('.history-section summary').textContent()).toBe('Revision history · 2');
    await expect.poll(() => presentButton().isEnabled()).toBe(true);

    await presentButton().click();
    await waitForPresentation(page);
    expect(await dialog().getByRole('textbox', { name: 'Presentation title' }).inputValue()).toBe('Tiny block');
    expect(await dialog().getByRole('button', { name: 'Warm sunset' }).getAttribute('aria-pressed')).toBe('true');
    expect(await dialogButton('Save PNG · 1024 × 576').count()).toBe(1);
  });

  it('creates and copies a compact viewer link that the viewer page opens', async () => {
    await dialogButton('Create viewer link').click();
    const field = dialog().getByRole('textbox', { name: 'Viewer link' });
    await field.waitFor();
    const link = await field.inputValue();
    expect(link.startsWith(`${studio.baseUrl}?view=1#v1=`)).toBe(true);
    expect(await notice().textContent()).toBe('Snapshot link ready. It stays unchanged when you edit the project.');

    await dialogButton('Copy viewer link').click();
    await expect.poll(() => notice().textContent()).toBe('Viewer link copied.');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link);

    const viewer = await studio.context.newPage();
    try {
      await viewer.setViewportSize({ width: 1200, height: 900 });
      await viewer.goto(link);
      await viewer.locator('.presentation-header h1').getByText('Tiny block', { exact: true }).waitFor();
      await waitForPresentation(viewer);
      expect(await viewer.getByRole('button', { name: 'Warm sunset' }).getAttribute('aria-pressed')).toBe('true');
      expect(await viewer.getByRole('button', { name: 'Create viewer link' }).count()).toBe(0);
      expect(await modelShare(viewer)).toBeGreaterThan(0.02);
    } finally {
      await viewer.close();
    }
  });

  it('retires the link when the look changes, and closes with Back to editing', async () => {
    await dialog().getByRole('slider', { name: 'Exposure' }).fill('1.5');
    await dialog().getByText('Exposure 1.50×').waitFor();
    expect(await dialog().getByRole('textbox', { name: 'Viewer link' }).count()).toBe(0);
    await dialogButton('Back to editing').click();
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it('refuses to present a model whose parts are all hidden', async () => {
    const hidden = { ...tinyBlock, nodes: [{ ...tinyBlock.nodes[0], hidden: true }] };
    await page.getByRole('textbox', { name: 'Scene JSON' }).fill(JSON.stringify(hidden));
    await page.getByRole('button', { name: 'Apply JSON' }).click();
    await expect.poll(() => page.locator('.history-section summary').textContent()).toBe('Revision history · 3');
    await expect.poll(() => presentButton().isEnabled()).toBe(true);

    await presentButton().click();
    await expect
      .poll(() => dialog().getByRole('alert').textContent())
      .toBe('Show at least one part before presenting a model.');
    expect(await dialogButton('Save PNG · 1024 × 576').isDisabled()).toBe(true);
    expect(await dialogButton('Create viewer link').isDisabled()).toBe(true);
    expect(await dialogButton('Fit presentation').isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);
  });
});
