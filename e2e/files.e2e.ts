import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { assetId } from '../web/geometry/assetId';
import type { ImportSettings } from '../web/geometry/importedMesh';
import { binaryStl, gridTriangles } from '../web/geometry/testModels';
import { projectPackage } from '../web/library/package';
import { normalizeScene } from '../web/scene/schema';
import { openStudio, type Studio } from './browser';
import { generateDemoRobot } from './studioSteps';

/**
 * Files in and out of the built studio in a browser: model exports of a demo model as
 * downloads, "Save project" as scene JSON, and "Open project" of scene JSON and of a package
 * with an STL asset as new library projects.
 */

let studio: Studio;
let page: Page;

const historySummary = () => page.locator('.history-section summary');
const stageTitle = () => page.locator('.stage-header h1');
const notice = () => page.locator('aside.panel > .notice[role="status"]');
const errorLine = () => page.locator('aside.panel > .error[role="alert"]');
const footerButton = (name: string) => page.locator('.toolbar').getByRole('button', { name, exact: true });

/** Every project and its stored revisions, read from the device's library through a connection of its own. */
function storedProjects(): Promise<{ name: string; version: number; revisions: { prompt: string; provider: string }[] }[]> {
  return page.evaluate(async () => {
    const result = <T,>(request: IDBRequest<T>) =>
      new Promise<T>((resolve, reject) => {
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    const db = await result(indexedDB.open('pelmox-library'));
    const all = (store: string) => result(db.transaction(store).objectStore(store).getAll()) as Promise<Record<string, unknown>[]>;
    const [projects, states] = [await all('projects'), await all('states')];
    db.close();
    return projects.map((project) => {
      const state = states.find((entry) => entry.id === project.id);
      const history = ((state?.project as { history?: { prompt: string; provider: string }[] } | undefined)?.history ?? []).map(
        ({ prompt, provider }) => ({ prompt, provider }),
      );
      return { name: project.name as string, version: project.version as number, revisions: history };
    });
  });
}

/** Clicks a footer button and returns the download it starts. */
async function download(button: string): Promise<{ name: string; bytes: Buffer }> {
  const started = page.waitForEvent('download');
  await footerButton(button).click();
  const file = await started;
  const path = await file.path();
  return { name: file.suggestedFilename(), bytes: await readFile(path) };
}

async function openFile(name: string, bytes: Buffer): Promise<void> {
  await page.getByLabel('Open project file').setInputFiles({ name, mimeType: 'application/octet-stream', buffer: bytes });
}

const glbJson = (bytes: Buffer) => JSON.parse(bytes.subarray(20, 20 + bytes.readUInt32LE(12)).toString('utf8'));

/** The triangles a GLB draws: each primitive's index count, or vertex count, over three. */
function glbTriangles(bytes: Buffer): number {
  const gltf = glbJson(bytes) as {
    meshes: { primitives: { indices?: number; attributes: { POSITION: number } }[] }[];
    accessors: { count: number; max?: number[]; min?: number[] }[];
  };
  let count = 0;
  for (const mesh of gltf.meshes) {
    for (const primitive of mesh.primitives) count += gltf.accessors[primitive.indices ?? primitive.attributes.POSITION]!.count / 3;
  }
  return count;
}

/** The extent of the model on each axis. */
function extent(points: number[][]): number[] {
  return [0, 1, 2].map((axis) => Math.max(...points.map((p) => p[axis]!)) - Math.min(...points.map((p) => p[axis]!)));
}

function stlPoints(bytes: Buffer): number[][] {
  const points: number[][] = [];
  for (let t = 0; t < bytes.readUInt32LE(80); t += 1) {
    for (let v = 1; v <= 3; v += 1) {
      const at = 84 + 50 * t + 12 * v;
      points.push([bytes.readFloatLE(at), bytes.readFloatLE(at + 4), bytes.readFloatLE(at + 8)]);
    }
  }
  return points;
}

const objPoints = (text: string) =>
  text
    .split('\n')
    .filter((line) => line.startsWith('v '))
    .map((line) => line.split(' ').slice(1).map(Number));

beforeAll(async () => {
  studio = await openStudio();
  page = studio.page;
  await page.setViewportSize({ width: 1400, height: 900 });
});

/** A model from the offline demo, built and shown. */
async function generateRobot(): Promise<void> {
  await generateDemoRobot(page);
  await expect.poll(() => footerButton('GLB ↓').isEnabled()).toBe(true);
}

afterAll(async () => {
  await studio?.close();
});

describe('exports and project files in a browser', () => {
  let savedProject: { name: string; bytes: Buffer };

  it('downloads the demo robot as GLB, as binary STL in millimetres and as OBJ in metres', async () => {
    expect(await footerButton('Save project').isEnabled()).toBe(false);
    await generateRobot();
    const glb = await download('GLB ↓');
    expect(glb.name).toBe('workshop-robot.glb');
    expect(glb.bytes.subarray(0, 4).toString('latin1')).toBe('glTF');
    expect(glb.bytes.readUInt32LE(8)).toBe(glb.bytes.length);
    expect(await notice().textContent()).toBe('Download started.');
    const triangles = glbTriangles(glb.bytes);
    expect(triangles).toBeGreaterThan(100);

    const stl = await download('STL ↓');
    expect(stl.name).toBe('workshop-robot.stl');
    expect(stl.bytes.readUInt32LE(80)).toBe(triangles);
    expect(stl.bytes.length).toBe(84 + 50 * triangles);

    const obj = await download('OBJ ↓');
    expect(obj.name).toBe('workshop-robot.obj');
    const metres = extent(objPoints(obj.bytes.toString('utf8')));
    const millimetres = extent(stlPoints(stl.bytes));
    // A robot of a person's scale: under two metres tall in OBJ, the same size times 1000 in STL.
    expect(metres[1]).toBeGreaterThan(0.3);
    expect(metres[1]).toBeLessThan(2);
    millimetres.forEach((size, axis) => expect(size).toBeCloseTo(metres[axis]! * 1000, 0));
  });

  it('saves a model without meshes as pretty scene JSON named after the project', async () => {
    savedProject = await download('Save project');
    expect(savedProject.name).toBe('workshop-robot.pelmox.json');
    const text = savedProject.bytes.toString('utf8');
    expect(text.split('\n')[1]).toBe('  "version": 3,');
    expect(JSON.parse(text)).toMatchObject({ name: 'Workshop robot', units: 'm' });
  });

  it('opens the saved file, and one without a name, as new projects of one revision, leaving the open one as it was', async () => {
    const before = await storedProjects();
    expect(before).toEqual([expect.objectContaining({ name: 'Workshop robot', revisions: [expect.objectContaining({ prompt: 'a robot' })] })]);

    await openFile(savedProject.name, savedProject.bytes);
    await expect.poll(() => notice().textContent()).toBe('Project opened and saved in your library.');
    expect(await stageTitle().textContent()).toBe('Workshop robot');
    expect(await historySummary().textContent()).toBe('Revision history · 1');

    const unnamed = JSON.parse(savedProject.bytes.toString('utf8')) as Record<string, unknown>;
    delete unnamed.name;
    await openFile('Chair.PELMOX.JSON', Buffer.from(JSON.stringify(unnamed)));
    await expect.poll(() => stageTitle().textContent()).toBe('Chair');

    const after = await storedProjects();
    expect(after).toHaveLength(3);
    expect(after).toContainEqual(before[0]);
    expect(after).toContainEqual({
      name: 'Workshop robot',
      version: expect.any(Number),
      revisions: [{ prompt: 'Opened workshop-robot.pelmox.json', provider: 'You' }],
    });
    expect(after).toContainEqual({ name: 'Chair', version: expect.any(Number), revisions: [{ prompt: 'Opened Chair.PELMOX.JSON', provider: 'You' }] });
  });

  it('opens a package with an STL asset and saves it again byte for byte', async () => {
    const settings: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };
    const source = binaryStl(gridTriangles(8));
    const id = await assetId(settings, source);
    const doc = normalizeScene({ version: 3, name: 'Bracket', nodes: [{ id: 'plate', type: 'mesh', name: 'Plate', assetId: id }] });
    const written = Buffer.from(
      await (await projectPackage(doc, 'Bracket', async () => [{ id, name: 'bracket.stl', settings, source: new Blob([source]) }])).arrayBuffer(),
    );

    await openFile('bracket.pelmox', written);
    await expect.poll(() => stageTitle().textContent()).toBe('Bracket');
    expect(await notice().textContent()).toBe('Project opened and saved in your library.');
    expect(await storedProjects()).toContainEqual({ name: 'Bracket', version: expect.any(Number), revisions: [{ prompt: 'Opened bracket.pelmox', provider: 'You' }] });

    const resaved = await download('Save project');
    expect(resaved.name).toBe('bracket.pelmox');
    expect(resaved.bytes.equals(written)).toBe(true);

    await expect.poll(() => footerButton('STL ↓').isEnabled()).toBe(true);
    const stl = await download('STL ↓');
    expect(stl.bytes.readUInt32LE(80)).toBe(8);
  });

  it('refuses a package whose source was altered, creates nothing and keeps the open project', async () => {
    const settings: ImportSettings = { format: 'stl', unit: 'mm', up: 'z' };
    const source = binaryStl(gridTriangles(8));
    const id = await assetId(settings, source);
    const doc = normalizeScene({ version: 3, name: 'Chair', nodes: [{ id: 'seat', type: 'mesh', assetId: id }] });
    const altered = binaryStl(gridTriangles(8), { header: 'altered' });
    const written = await projectPackage(doc, 'Chair', async () => [{ id, name: 'chair.stl', settings, source: new Blob([altered]) }]);
    const before = await storedProjects();

    await openFile('chair.pelmox', Buffer.from(await written.arrayBuffer()));
    await expect
      .poll(() => errorLine().textContent())
      .toBe('Project asset checksum does not match. The package may be damaged.');
    expect(await stageTitle().textContent()).toBe('Bracket');
    expect(await storedProjects()).toEqual(before);
  });

  it('says a file that holds no JSON is no project file, and takes the last notice away', async () => {
    await openFile(savedProject.name, savedProject.bytes);
    await expect.poll(() => notice().textContent()).toBe('Project opened and saved in your library.');
    const before = await storedProjects();

    await openFile('notes.json', Buffer.from('Shopping list: eggs, milk, bread.\n'));
    await expect.poll(() => errorLine().textContent()).toBe('This file is not a Pelmox project or scene file.');
    expect(await notice().count()).toBe(0);
    expect(await storedProjects()).toEqual(before);
  });
});
