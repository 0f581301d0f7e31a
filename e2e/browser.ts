import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { serveFolder, type StaticServer } from './static-server';

const chromiumPath = process.env.PELMOX_CHROMIUM ?? '/usr/bin/chromium';

const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Studio {
  page: Page;
  context: BrowserContext;
  baseUrl: string;
  /**
   * Closes the browser and starts it again on the same profile and server, so that nothing of
   * the old one (pages, storage connections, space granted to them) lives on. Sets `page` and
   * `context` to the new ones and returns the new, blank page.
   */
  restart(): Promise<Page>;
  close(): Promise<void>;
}

export interface OpenOptions {
  /** Runs on the page before it navigates (routes, a fake clock, ...). */
  prepare?: (page: Page) => Promise<void>;
}

/**
 * How long a browser step (a wait, a click, a read) may take before it counts as hung. A
 * fully loaded machine renders the studio in tens of seconds; an idle one in under one.
 */
const stepTimeoutMs = 90_000;

async function launch(profile: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    timeout: stepTimeoutMs,
  });
  context.setDefaultTimeout(stepTimeoutMs);
  return { context, page: context.pages()[0] ?? (await context.newPage()) };
}

/** Debian's chromium, headless, in a fresh empty profile, on a built folder served on 127.0.0.1. */
export async function openFolder(folder: string, path = '', options: OpenOptions = {}): Promise<Studio> {
  const profile = await mkdtemp(join(tmpdir(), 'pelmox-profile-'));
  let server: StaticServer | undefined;
  let context: BrowserContext | undefined;
  try {
    server = await serveFolder(folder);
    const launched = await launch(profile);
    context = launched.context;
    await options.prepare?.(launched.page);
    await launched.page.goto(server.url + path);
    const opened = { server, context };
    const studio: Studio = {
      page: launched.page,
      context,
      baseUrl: server.url,
      async restart() {
        await opened.context.close();
        const next = await launch(profile);
        opened.context = next.context;
        this.context = next.context;
        this.page = next.page;
        return next.page;
      },
      async close() {
        await opened.context.close();
        await opened.server.close();
        await rm(profile, { recursive: true, force: true });
      },
    };
    return studio;
  } catch (error) {
    await context?.close();
    await server?.close();
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
}

/** The built studio page from dist/. */
export function openStudio(path = '', options: OpenOptions = {}): Promise<Studio> {
  return openFolder('dist', path, options);
}
