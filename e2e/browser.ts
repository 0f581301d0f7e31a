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
  close(): Promise<void>;
}

/** Debian's chromium, headless, in a fresh empty profile, on the built page served from dist/. */
export async function openStudio(path = ''): Promise<Studio> {
  const profile = await mkdtemp(join(tmpdir(), 'pelmox-profile-'));
  let server: StaticServer | undefined;
  let context: BrowserContext | undefined;
  try {
    server = await serveFolder('dist');
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumArgs,
    });
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url + path);
    const opened = { server, context };
    return {
      page,
      context,
      baseUrl: server.url,
      async close() {
        await opened.context.close();
        await opened.server.close();
        await rm(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await context?.close();
    await server?.close();
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
}
