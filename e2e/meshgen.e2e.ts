import type { Page, Request, Route } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { triangleGlb } from '../web/geometry/testGlb';
import { openStudio, type Studio } from './browser';

/**
 * The mesh panel on the built studio: limits, a Meshy text job through its preview and refine
 * stages, and its model added as a part. The services' fixed hosts are answered by routes on
 * the page, so nothing leaves the machine and the shipped addresses stay as they are.
 */

let studio: Studio | undefined;

afterEach(async () => {
  await studio?.close();
  studio = undefined;
});

interface SeenRequest {
  method: string;
  url: string;
  authorization: string | undefined;
  body: string | null;
}

const modelUrl = 'https://assets.meshy.ai/e2e/model.glb';
const corsHeaders = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST',
  'access-control-allow-headers': 'authorization, content-type',
};

/** Meshy's API and asset host, scripted by path; every other outside address is refused. */
/** A reply that is given only once `release` has been called; the route may be gone by then. */
interface HeldReply {
  held: Promise<unknown>;
}

async function routeMeshy(page: Page, replies: Map<string, unknown[]>): Promise<SeenRequest[]> {
  const seen: SeenRequest[] = [];
  const answer = async (route: Route, request: Request) => {
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: corsHeaders });
    const url = new URL(request.url());
    seen.push({ method: request.method(), url: url.href, authorization: (await request.allHeaders()).authorization, body: request.postData() });
    if (url.href === modelUrl) {
      return route.fulfill({ status: 200, headers: { ...corsHeaders, 'content-type': 'model/gltf-binary' }, body: Buffer.from(triangleGlb()) });
    }
    const next = replies.get(`${request.method()} ${url.pathname}`)?.shift();
    const reply = isHeld(next) ? await next.held : next;
    if (reply === undefined) return route.fulfill({ status: 500, headers: corsHeaders, body: '{}' });
    return route.fulfill({ status: 200, headers: { ...corsHeaders, 'content-type': 'application/json' }, body: JSON.stringify(reply) });
  };
  await page.route(/^https:\/\/(?:api|assets)\.meshy\.ai\//, (route, request) => void answer(route, request).catch(() => undefined));
  return seen;
}

const isHeld = (value: unknown): value is HeldReply => typeof value === 'object' && value !== null && 'held' in value;

const primaryButton = (page: Page) => page.locator('.panel button.primary');
const panel = (page: Page) => page.locator('details.mesh-panel').filter({ hasText: 'Detailed mesh generation · Preview' });
const partsList = (page: Page) => page.getByRole('group', { name: 'Model parts' });
const noticeLine = (page: Page) => page.locator('aside.panel > .notice[role="status"]');

async function openMeshPanel(replies: Map<string, unknown[]>) {
  studio = await openStudio();
  const { page } = studio;
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect.poll(() => primaryButton(page).isEnabled()).toBe(true);
  const seen = await routeMeshy(page, replies);
  const mesh = panel(page);
  await mesh.locator('summary').click();
  return { page, mesh, seen };
}

describe('mesh generation panel', () => {
  it('generates a Meshy text model through both stages and adds it as a part', async () => {
    const { page, mesh, seen } = await openMeshPanel(
      new Map<string, unknown[]>([
        ['GET /openapi/v1/balance', [{ balance: 100 }]],
        ['POST /openapi/v2/text-to-3d', [{ result: 'preview-task-1' }, { result: 'refine-task-1' }]],
        ['GET /openapi/v2/text-to-3d/preview-task-1', [{ status: 'SUCCEEDED', progress: 100 }]],
        ['GET /openapi/v2/text-to-3d/refine-task-1', [{ status: 'SUCCEEDED', progress: 100, model_urls: { glb: modelUrl } }]],
      ]),
    );

    // In a browser Tripo is out of reach and keys are not saved.
    expect(await mesh.locator('option[value="tripo"]').isDisabled()).toBe(true);
    expect(await mesh.getByRole('button', { name: 'Save key securely' }).count()).toBe(0);

    await mesh.getByLabel('Mesh API key').fill('  msy-e2e-key ');
    await mesh.getByLabel('Mesh description').fill('A small ceramic owl');
    const generate = mesh.getByRole('button', { name: 'Generate detailed mesh · 30 credits' });
    // The fields suggest 30 and 30, but nothing is stored until the limits are saved.
    expect(await mesh.getByLabel('Mesh daily limit').inputValue()).toBe('30');
    expect(await mesh.getByLabel('Mesh per-model limit').inputValue()).toBe('30');
    expect(await generate.isDisabled()).toBe(true);
    await mesh.getByRole('button', { name: 'Save generation limits' }).click();
    await expect.poll(() => mesh.getByRole('status').textContent()).toBe('Generation limits saved.');
    await expect.poll(() => generate.isEnabled()).toBe(true);

    await generate.click();
    await expect
      .poll(() => mesh.getByRole('status').textContent())
      .toBe('Model is ready. Add it to your project when you’re ready.');
    expect(await mesh.locator('.help').filter({ hasText: 'Reserved today' }).textContent()).toContain('Reserved today: 30 / 30.');
    const entry = mesh.locator('.mesh-jobs > li');
    expect(await entry.count()).toBe(1);
    expect(await entry.locator('strong').textContent()).toBe('A small ceramic owl');
    expect(await entry.locator('.mesh-task-id').allTextContents()).toEqual(['Task: refine-task-1', 'Geometry task: preview-task-1']);
    expect(await entry.locator('.help').first().textContent()).toBe('refine · ready · 100% · 30 credits reserved');

    await entry.getByRole('button', { name: 'Add generated model' }).click();
    await expect
      .poll(() => noticeLine(page).textContent())
      .toBe('Imported geometry and materials. Original source stored with the asset.');
    expect(await partsList(page).locator('button').allTextContents()).toEqual([expect.stringMatching(/generated-model/)]);

    expect(seen.map((request) => `${request.method} ${new URL(request.url).pathname}`)).toEqual([
      'GET /openapi/v1/balance',
      'POST /openapi/v2/text-to-3d',
      'GET /openapi/v2/text-to-3d/preview-task-1',
      'POST /openapi/v2/text-to-3d',
      'GET /openapi/v2/text-to-3d/refine-task-1',
      'GET /e2e/model.glb',
    ]);
    expect(seen.slice(0, 5).every((request) => request.authorization === 'Bearer msy-e2e-key')).toBe(true);
    expect(seen[5]?.authorization).toBeUndefined();
    expect(JSON.parse(seen[1]?.body ?? '{}')).toMatchObject({ mode: 'preview', prompt: 'A small ceramic owl', target_polycount: 30000 });
  });

  it('stops while checking, keeps the task, and resumes it without a new submission', async () => {
    let release: (reply: unknown) => void = () => undefined;
    const held: HeldReply = { held: new Promise((resolve) => (release = resolve)) };
    const { mesh, seen } = await openMeshPanel(
      new Map<string, unknown[]>([
        ['GET /openapi/v1/balance', [{ balance: 100 }]],
        ['POST /openapi/v2/text-to-3d', [{ result: 'preview-task-2' }, { result: 'refine-task-2' }]],
        ['GET /openapi/v2/text-to-3d/preview-task-2', [held, { status: 'SUCCEEDED', progress: 100 }]],
        ['GET /openapi/v2/text-to-3d/refine-task-2', [{ status: 'FAILED', progress: 60 }]],
      ]),
    );
    await mesh.getByLabel('Mesh API key').fill('msy-e2e-key');
    await mesh.getByLabel('Mesh description').fill('A lantern');
    await mesh.getByRole('button', { name: 'Save generation limits' }).click();
    await mesh.getByRole('button', { name: 'Generate detailed mesh · 30 credits' }).click();
    await expect.poll(() => seen.length).toBe(3);

    await mesh.getByRole('button', { name: 'Stop mesh generation' }).click();
    await expect
      .poll(() => mesh.getByRole('status').textContent())
      .toBe('Stopped in Pelmox. Provider work already submitted can continue and incur charges. Its task ID remains available; no new stages will start.');
    release({ status: 'IN_PROGRESS', progress: 50 });
    const entry = mesh.locator('.mesh-jobs > li');
    await expect.poll(() => entry.locator('.help').first().textContent()).toBe('preview · stopped / running · 0% · 30 credits reserved');
    expect(await entry.locator('progress').count()).toBe(0);
    expect(await mesh.getByRole('alert').count()).toBe(0);

    await entry.getByRole('button', { name: 'Resume checking and texturing' }).click();
    await expect
      .poll(() => mesh.getByRole('status').textContent())
      .toBe('The provider could not finish this model. Check its dashboard; the local reservation remains conservative.');
    expect(await entry.locator('.help').first().textContent()).toBe('refine · failed · 60% · 30 credits reserved');
    expect(seen.filter((request) => request.method === 'POST').map((request) => JSON.parse(request.body ?? '{}').mode)).toEqual(['preview', 'refine']);
  });

  it('keeps a job that a double click started, and a stop before submission says nothing was charged', async () => {
    let release: (reply: unknown) => void = () => undefined;
    const held: HeldReply = { held: new Promise((resolve) => (release = resolve)) };
    const { page, mesh, seen } = await openMeshPanel(new Map<string, unknown[]>([['GET /openapi/v1/balance', [held]]]));
    await mesh.getByRole('button', { name: 'Save generation limits' }).click();
    await mesh.getByRole('status').waitFor();
    // A later visit, without that notice under the button: the limits are stored, the key is typed again.
    await page.reload();
    await expect.poll(() => primaryButton(page).isEnabled()).toBe(true);
    await mesh.locator('summary').click();
    await mesh.getByLabel('Mesh API key').fill('msy-e2e-key');
    await mesh.getByLabel('Mesh description').fill('A teapot');
    await mesh.getByRole('button', { name: 'Generate detailed mesh · 30 credits' }).dblclick();
    await expect.poll(() => seen.length).toBe(1);

    // The second click landed on Stop, which took the button's place: the job runs on.
    const stop = mesh.getByRole('button', { name: 'Stop mesh generation' });
    expect(await stop.count()).toBe(1);
    expect(await mesh.getByRole('status').count()).toBe(0);

    // Stopped during the balance check: nothing reached the provider, nothing is reserved.
    await stop.click();
    await expect.poll(() => mesh.getByRole('status').textContent()).toBe('Stopped in Pelmox. No generation was submitted.');
    release({ balance: 100 });
    await mesh.getByRole('button', { name: 'Generate detailed mesh · 30 credits' }).waitFor();
    expect(await mesh.locator('.mesh-jobs > li').count()).toBe(0);
    expect(seen.map((request) => `${request.method} ${new URL(request.url).pathname}`)).toEqual(['GET /openapi/v1/balance']);
  });
});
