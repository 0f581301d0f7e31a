// The 3D view in headless Chromium (SwiftShader WebGL): frame times while orbiting a 300-part
// model and a 500,000-triangle model, and the time from setting a document to the first frame
// that shows its model. Runs the view's browser harness page.
import { openFolder, type Studio } from '../e2e/browser';
import { buildHarness } from '../e2e/harness';
import type { DocumentName } from '../e2e/pages/viewport-harness';

const width = 960;
const height = 600;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const percentile = (values: number[], q: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
};

async function showModel(studio: Studio, doc: DocumentName): Promise<void> {
  const before = await studio.page.evaluate(() => window.viewportHarness.reports.roots.length);
  await studio.page.evaluate((d) => window.viewportHarness.mount({ doc: d }), doc);
  await studio.page.waitForFunction((n) => window.viewportHarness.reports.roots.slice(n).some((root) => root !== null), before, { timeout: 60_000 });
  await studio.page.evaluate(() => window.viewportHarness.modelDraw());
}

/** Waits until nothing has been drawn for 300 ms. */
async function settle(studio: Studio): Promise<void> {
  let count = -1;
  for (;;) {
    const now = await studio.page.evaluate(() => window.viewportHarness.draws().count);
    if (now === count) return;
    count = now;
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
}

/** Drags across the view for about `ms` milliseconds and times the frames drawn meanwhile. */
async function orbit(studio: Studio, label: string, ms: number): Promise<void> {
  const rect = await studio.page.evaluate(() => window.viewportHarness.canvasRect());
  const x = rect.left + rect.width / 2;
  const y = rect.top + rect.height / 2;
  const before = await studio.page.evaluate(() => window.viewportHarness.draws().count);
  await studio.page.mouse.move(x, y);
  await studio.page.mouse.down();
  const start = Date.now();
  for (let step = 1; Date.now() - start < ms; step += 1) {
    await studio.page.mouse.move(x + 150 * Math.sin(step / 20), y + 40 * Math.sin(step / 33));
  }
  await studio.page.mouse.up();
  const log = await studio.page.evaluate(() => window.viewportHarness.draws());
  const times = log.times.slice(before);
  const durations = log.durations.slice(before);
  const intervals = times.slice(1).map((time, i) => time - times[i]!);
  const seconds = ((times.at(-1) ?? 0) - (times[0] ?? 0)) / 1000;
  console.log(
    `${label.padEnd(40)} frame ${median(intervals).toFixed(1)} ms median, ${percentile(intervals, 0.95).toFixed(1)} ms p95` +
      `   draw call ${median(durations).toFixed(2)} ms median   ${(intervals.length / seconds).toFixed(1)} frames/s   (${times.length} frames)`,
  );
}

async function firstFrame(studio: Studio, label: string, doc: DocumentName, runs: number): Promise<void> {
  const results: { reported: number; drawn: number; presented: number }[] = [];
  for (let run = 0; run <= runs; run += 1) {
    await studio.page.evaluate(() => window.viewportHarness.mount({ doc: 'axes' }));
    await settle(studio);
    const result = await studio.page.evaluate((d) => window.viewportHarness.timeToFirstFrame(d), doc);
    if (run > 0) results.push(result);
  }
  const pick = (key: keyof (typeof results)[number]) => median(results.map((r) => r[key])).toFixed(0);
  console.log(
    `${label.padEnd(40)} model reported ${pick('reported')} ms   drawn ${pick('drawn')} ms   on screen ${pick('presented')} ms   (median of ${runs})`,
  );
}

export default async function viewportBench(): Promise<void> {
  const harness = await buildHarness('viewport-harness.ts');
  const studio = await openFolder(harness.folder);
  try {
    await studio.page.setViewportSize({ width: width + 40, height: height + 40 });
    await studio.page.waitForFunction(() => document.title === 'Viewport harness ready');
    await studio.page.evaluate(([w, h]) => window.viewportHarness.resize(w, h), [width, height] as const);
    console.log(`view ${width} × ${height} CSS pixels, device pixel ratio ${await studio.page.evaluate(() => devicePixelRatio)}`);

    for (const [label, doc] of [
      ['orbit, 300 parts', 'parts300'],
      ['orbit, 499,968 triangles (168 spheres)', 'triangles500k'],
      ['orbit, example robot (21 parts)', 'robot'],
    ] as const) {
      await showModel(studio, doc);
      await settle(studio);
      await orbit(studio, label, 4000);
      await settle(studio);
    }

    for (const [label, doc] of [
      ['document → first frame, example robot', 'robot'],
      ['document → first frame, 300 parts', 'parts300'],
      ['document → first frame, 499,968 triangles', 'triangles500k'],
    ] as const) {
      await firstFrame(studio, label, doc, 5);
    }
  } finally {
    await studio.close();
    await harness.remove();
  }
}
