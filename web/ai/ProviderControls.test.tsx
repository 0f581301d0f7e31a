import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { demoHelp, memoryKeyHelp, ProviderControls, serverKeyHelp, type ProviderControlsProps } from './ProviderControls';
import type { ProviderId } from './providers';

function render(provider: ProviderId, overrides: Partial<ProviderControlsProps> = {}): string {
  return renderToStaticMarkup(
    <ProviderControls
      provider={provider}
      settings={{ model: 'm-1', baseUrl: 'http://localhost:11434/v1', apiKey: '' }}
      native={false}
      serverKey={false}
      disabled={false}
      onProviderChange={() => {}}
      onSettingsChange={() => {}}
      onNotice={() => {}}
      onError={() => {}}
      {...overrides}
    />,
  );
}

const unescape = (html: string) => html.replaceAll('&quot;', '"').replaceAll('&amp;', '&');

describe('ProviderControls', () => {
  it('offers the six providers and, for the demo, only its help line', () => {
    const html = render('demo', { disabled: true });
    expect(html).toContain('<fieldset class="settings" disabled="">');
    expect(html.match(/<option value="[a-z]+"(?: selected="")?/g)).toEqual([
      '<option value="anthropic"',
      '<option value="openai"',
      '<option value="xai"',
      '<option value="gemini"',
      '<option value="local"',
      '<option value="demo" selected=""',
    ]);
    expect(unescape(html)).toContain(demoHelp);
    expect(html).not.toContain('id="model"');
  });

  it('in a browser shows the server-key placeholder and help for OpenAI, and no key buttons', () => {
    const html = render('openai', { serverKey: true });
    expect(html).toContain('placeholder="Local server key is configured"');
    expect(html).toContain(serverKeyHelp);
    expect(html).not.toContain('Save key securely');
    expect(html).toContain('<option value="gpt-5"></option><option value="gpt-5-mini"></option>');
    const typed = render('openai', { serverKey: true, settings: { model: 'gpt-5', baseUrl: '', apiKey: 'sk-x' } });
    expect(typed).toContain(memoryKeyHelp);
  });

  it('on the desktop offers the key buttons; the local server gets the optional key label and its URL field', () => {
    const html = render('local', { native: true });
    expect(html).toContain('>API key (optional)</label>');
    expect(html).toMatch(/type="password" autocomplete="off"/i);
    expect(html).toContain('placeholder="Enter your provider key"');
    expect(html).toContain('<button type="button">Save key securely</button><button type="button">Forget key</button>');
    expect(html).toContain('<label for="base-url">OpenAI-compatible server URL</label>');
    expect(html).toContain('value="http://localhost:11434/v1"');
    expect(render('xai', { native: true })).not.toContain('base-url');
  });
});
