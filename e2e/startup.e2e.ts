import type { Page, Response } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { serverConfigPath } from '../web/ai/endpoints';
import { openFolder, openStudio, type Studio } from './browser';
import { buildHarness, type HarnessBuild } from './harness';
import { installScriptedHost, type HostScript } from './scriptedHost';

const withScriptedHost = async (page: Page) => {
  await page.addInitScript(installScriptedHost);
};

const startupFailureText =
  'Pelmox could not initialize its native integrations. Restart the app or reinstall the current build.';

describe('studio boot in a browser', () => {
  let studio: Studio;
  beforeAll(async () => {
    studio = await openStudio();
  });
  afterAll(async () => {
    await studio?.close();
  });

  it('boots the studio, erasing the keys and flag older builds kept but no other setting', async () => {
    const { page } = studio;
    await page.evaluate(() => {
      for (const [key, value] of [
        ['pelmox.key.openai', 'sk-old'],
        ['pelmox.key.demo', 'x'],
        ['pelmox.remember', '1'],
        ['pelmox.provider', 'anthropic'],
        ['pelmox.model.openai', 'gpt-test'],
      ]) {
        localStorage.setItem(key!, value!);
      }
    });
    await page.reload();
    await page.locator('.runtime').getByText('Browser workspace').waitFor();
    const left = await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('pelmox.')).sort());
    expect(left).toEqual(['pelmox.model.openai', 'pelmox.provider']);
  });

  it('serves a page file with one module script, one style sheet, an empty mount and nothing inline', async () => {
    const file = await studio.page.evaluate(async () => {
      const text = await (await fetch('/index.html')).text();
      const doc = new DOMParser().parseFromString(text, 'text/html');
      const attr = (selector: string, name: string) => doc.querySelector(selector)?.getAttribute(name) ?? null;
      return {
        lang: doc.documentElement.lang,
        charset: attr('meta[charset]', 'charset'),
        viewport: attr('meta[name="viewport"]', 'content'),
        title: doc.title,
        scripts: [...doc.scripts].map((s) => ({ type: s.type, src: s.getAttribute('src'), crossorigin: s.hasAttribute('crossorigin'), inline: s.text.trim() !== '' })),
        sheets: [...doc.querySelectorAll('link[rel="stylesheet"]')].map((link) => link.getAttribute('href')),
        styleElements: doc.querySelectorAll('style').length,
        styleAttributes: doc.querySelectorAll('[style]').length,
        body: [...doc.body.children].map((child) => `${child.tagName.toLowerCase()}#${child.id}:${child.childNodes.length}`),
      };
    });
    expect(file).toMatchObject({ lang: 'en', charset: 'UTF-8', viewport: 'width=device-width, initial-scale=1.0', title: 'Pelmox' });
    expect(file.scripts).toEqual([{ type: 'module', src: expect.stringMatching(/^\/assets\/[^/]+\.js$/), crossorigin: true, inline: false }]);
    expect(file.sheets).toEqual([expect.stringMatching(/^\/assets\/[^/]+\.css$/)]);
    expect(file).toMatchObject({ styleElements: 0, styleAttributes: 0, body: ['div#root:0'] });
  });

  it("names the program's icon, served with the build as /favicon.ico, and asks for nothing the build lacks", async () => {
    const { page } = studio;
    const failed: string[] = [];
    // The probe for a same-origin provider server is answered 404 by a plain file server, by design.
    const onResponse = (response: Response) => {
      if (response.status() >= 400 && new URL(response.url()).pathname !== serverConfigPath) failed.push(response.url());
    };
    page.on('response', onResponse);
    try {
      await page.reload();
      await page.locator('.runtime').getByText('Browser workspace').waitFor();
      const href = await page.evaluate(() => document.querySelector('link[rel="icon"]')?.getAttribute('href') ?? null);
      expect(href).toBe('/favicon.ico');
      const icon = await page.request.get(new URL(href!, studio.baseUrl).href);
      expect(icon.status()).toBe(200);
      // An icon directory: reserved 0, type 1 (icon).
      expect([...(await icon.body()).subarray(0, 4)]).toEqual([0, 0, 1, 0]);
      expect(failed).toEqual([]);
    } finally {
      page.off('response', onResponse);
    }
  });

  it('shows only the start-up failure text when the studio chunk cannot load', async () => {
    const { page } = studio;
    await page.route('**/assets/App-*.js', (route) => route.fulfill({ status: 404, body: '' }));
    try {
      await page.reload();
      await page.waitForFunction(() => document.getElementById('root')?.textContent !== '');
      const root = await page.evaluate(() => {
        const mount = document.getElementById('root')!;
        return { text: mount.textContent, elements: mount.children.length, bodyText: document.body.innerText.trim() };
      });
      expect(root).toEqual({ text: startupFailureText, elements: 0, bodyText: startupFailureText });
    } finally {
      await page.unrouteAll({ behavior: 'ignoreErrors' });
    }
  });
});

describe('inside a scripted desktop host', () => {
  let harness: HarnessBuild;
  let host: Studio;

  const scripted = (change: Partial<HostScript>) =>
    host.page.evaluate((next) => Object.assign(window.hostScript, next), { calls: [], ...change });
  const callsMade = () => host.page.evaluate(() => window.hostScript.calls);

  beforeAll(async () => {
    harness = await buildHarness('host-bridge-harness.ts');
    host = await openFolder(harness.folder, '', { prepare: withScriptedHost });
    await host.page.waitForFunction(() => document.title.startsWith('Host bridge harness'));
    expect(await host.page.title()).toBe('Host bridge harness ready');
  });

  afterAll(async () => {
    await host?.close();
    await harness?.remove();
  });

  beforeEach(async () => {
    await scripted({ status: 200, statusText: 'OK', finalUrl: '', chunks: [], hold: 'none', savePath: null });
  });

  it('sends a provider request through the host and streams the answer chunk by chunk', async () => {
    await scripted({ finalUrl: 'https://api.openai.com/v1/responses?final', chunks: ['{"output":', '"hello"}'] });
    const answer = await host.page.evaluate(async () => {
      const response = await window.hostBridgeHarness.providerFetch('https://api.openai.com/v1/responses', {
        method: 'POST',
        headers: { authorization: 'Bearer sk-test' },
        body: '{"model":"m"}',
      });
      const copy = response.clone();
      const reader = response.body!.getReader();
      const chunks: string[] = [];
      for (let read = await reader.read(); !read.done; read = await reader.read()) chunks.push(new TextDecoder().decode(read.value));
      return {
        native: window.hostBridgeHarness.isNative,
        status: response.status,
        statusText: response.statusText,
        url: response.url,
        cloneUrl: copy.url,
        host: response.headers.get('x-host'),
        chunks,
        cloneBody: await copy.text(),
      };
    });
    expect(answer).toEqual({
      native: true,
      status: 200,
      statusText: 'OK',
      url: 'https://api.openai.com/v1/responses?final',
      cloneUrl: 'https://api.openai.com/v1/responses?final',
      host: 'scripted',
      chunks: ['{"output":', '"hello"}'],
      cloneBody: '{"output":"hello"}',
    });

    const calls = await callsMade();
    expect(calls.map((call) => call.command)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
      'plugin:http|fetch_read_body',
      'plugin:http|fetch_read_body',
    ]);
    const [request, send, ...reads] = calls;
    expect(request!.args).toBe('{"model":"m"}');
    const config = JSON.parse(decodeURIComponent(request!.headers!['client-config']!)) as unknown;
    // The standard request adds the default content type the caller left out.
    expect(config).toEqual({
      method: 'POST',
      url: 'https://api.openai.com/v1/responses',
      headers: expect.arrayContaining([
        ['authorization', 'Bearer sk-test'],
        ['content-type', 'text/plain;charset=UTF-8'],
      ]),
    });
    expect(send!.args).toEqual({ rid: 7 });
    expect(reads.map((read) => read.args)).toEqual([{ rid: 9 }, { rid: 9 }, { rid: 9 }]);
  });

  it('answers a 204 with a null body and releases the body at once', async () => {
    await scripted({ status: 204, statusText: 'No Content' });
    const answer = await host.page.evaluate(async () => {
      const response = await window.hostBridgeHarness.providerFetch('https://api.openai.com/v1/models');
      return { status: response.status, bodyIsNull: response.body === null };
    });
    expect(answer).toEqual({ status: 204, bodyIsNull: true });
    expect(await callsMade()).toEqual([
      expect.objectContaining({ command: 'plugin:http|fetch', args: '' }),
      { command: 'plugin:http|fetch_send', args: { rid: 7 } },
      { command: 'plugin:http|fetch_cancel_body', args: { rid: 9 } },
    ]);
  });

  it.each([
    { when: 'before the call', hold: 'none', released: [] },
    { when: 'while the host waits for the answer', hold: 'send', released: [{ command: 'plugin:http|fetch_cancel', args: { rid: 7 } }] },
    {
      when: 'while the body streams',
      hold: 'body',
      released: [
        { command: 'plugin:http|fetch_cancel', args: { rid: 7 } },
        { command: 'plugin:http|fetch_cancel_body', args: { rid: 9 } },
      ],
    },
  ] as const)('an abort $when ends in "Request cancelled"', async ({ hold, released }) => {
    await scripted({ hold, chunks: [] });
    const failure = await host.page.evaluate(async (held) => {
      const controller = new AbortController();
      if (held === 'none') controller.abort();
      const waitFor = (command: string) =>
        new Promise<void>((done) => {
          const poll = () => (window.hostScript.calls.some((c) => c.command === command) ? done() : setTimeout(poll, 5));
          poll();
        });
      try {
        const pending = window.hostBridgeHarness.providerFetch('https://api.openai.com/v1/responses', { signal: controller.signal });
        if (held === 'send') {
          await waitFor('plugin:http|fetch_send');
          controller.abort();
        }
        const response = await pending;
        // Read as the provider calls read, straight from the stream: the platform's text()
        // would replace the stream's own error by a generic network failure.
        const reading = response.body!.getReader().read();
        await waitFor('plugin:http|fetch_read_body');
        controller.abort();
        await reading;
        return 'no failure';
      } catch (error) {
        return (error as Error).message;
      }
    }, hold);
    expect(failure).toBe('Request cancelled');
    const calls = await callsMade();
    const releases = calls.filter((call) => call.command.includes('cancel'));
    expect(releases).toEqual(released);
    if (hold === 'none') expect(calls).toEqual([]);
  });

  it("rejects a request outside the host's allow-list with the host's message", async () => {
    const failure = await host.page.evaluate(() =>
      window.hostBridgeHarness.providerFetch('https://example.com/v1/chat/completions', { method: 'POST', body: '{}' }).then(
        () => 'no failure',
        (error: Error) => error.message,
      ),
    );
    expect(failure).toBe('url not allowed on the configured scope: https://example.com/v1/chat/completions');
    expect((await callsMade()).map((call) => call.command)).toEqual(['plugin:http|fetch']);
  });

  it.each([
    { choice: 'a path', savePath: 'C:\\Users\\me\\Rocket ship.glb', saved: true },
    { choice: 'cancel', savePath: null, saved: false },
  ])('saves a file through the save dialog and a file write (dialog answers $choice)', async ({ savePath, saved }) => {
    await scripted({ savePath });
    const result = await host.page.evaluate(() => window.hostBridgeHarness.saveBlob(new Blob(['glTF bytes']), 'Rocket ship.glb'));
    expect(result).toBe(saved);
    const writes = savePath === null ? [] : [{ command: 'plugin:fs|write_file', args: 'glTF bytes', headers: { path: encodeURIComponent(savePath) } }];
    expect(await callsMade()).toEqual([{ command: 'plugin:dialog|save', args: { options: { defaultPath: 'Rocket ship.glb' } } }, ...writes]);
  });

  it('labels the studio as the native workspace', async () => {
    const studio = await openStudio('', { prepare: withScriptedHost });
    try {
      await expect(studio.page.locator('.runtime').textContent()).resolves.toBe('Native workspace');
      // At start the studio asks the host for nothing but stored keys.
      const commands = await studio.page.evaluate(() => window.hostScript.calls.map((call) => call.command));
      expect(commands.every((command) => command.startsWith('plugin:sealed-coffret|get_item'))).toBe(true);
    } finally {
      await studio.close();
    }
  });
});
