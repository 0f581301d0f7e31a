import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { openFolder, type OpenOptions, type Studio } from './browser';

export interface HarnessBuild {
  /** The built page: index.html, harness.js and its chunks and workers under assets/. */
  folder: string;
  remove(): Promise<void>;
}

const repository = fileURLToPath(new URL('..', import.meta.url));

/**
 * Builds a test page around one module of e2e/pages (which may import front-end modules,
 * workers included) into a temporary folder, for `openFolder`. Lets browser scenarios drive
 * page-side code that has no interface yet, bundled exactly as the studio bundles it.
 */
export async function buildHarness(page: string): Promise<HarnessBuild> {
  const folder = await mkdtemp(join(tmpdir(), 'pelmox-harness-'));
  try {
    await build({
      configFile: false,
      root: repository,
      base: '/',
      logLevel: 'warn',
      build: {
        outDir: folder,
        emptyOutDir: true,
        target: 'es2022',
        assetsDir: 'assets',
        minify: false,
        rolldownOptions: {
          input: join(repository, 'e2e', 'pages', page),
          output: { entryFileNames: 'harness.js' },
        },
      },
      worker: { format: 'es' },
    });
    await writeFile(
      join(folder, 'index.html'),
      '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>Harness</title>' +
        '<script type="module" src="/harness.js"></script></head><body></body></html>\n',
    );
  } catch (error) {
    await rm(folder, { recursive: true, force: true });
    throw error;
  }
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) };
}

/**
 * Builds the harness page `page`, opens it and waits until its title reads `readyTitle`.
 * Closing the returned page also removes the build.
 */
export async function openHarness(page: string, readyTitle: string, options: OpenOptions = {}): Promise<Studio> {
  const harness = await buildHarness(page);
  let studio: Studio;
  try {
    studio = await openFolder(harness.folder, '', options);
  } catch (error) {
    await harness.remove();
    throw error;
  }
  const close = async () => {
    await studio.close();
    await harness.remove();
  };
  try {
    await studio.page.waitForFunction((title) => document.title === title, readyTitle);
  } catch (error) {
    await close();
    throw error;
  }
  return { ...studio, close };
}
