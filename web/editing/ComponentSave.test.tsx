import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { TaskHost } from '../platform/studioTask';
import { ComponentSave, type ComponentSaveProps } from './ComponentSave';
import { viewSelection } from './selection';
import { box, scene } from './testScenes';

const doc = scene([box('wheel', { name: 'Wheel' }), box('roof')]);
const task: TaskHost = {
  blocked: () => false,
  abortRef: { current: null },
  setBusy: () => {},
  setError: () => {},
  setNotice: () => {},
  friendlyError: String,
};

function render(ids: string[], extra: Partial<ComponentSaveProps> = {}) {
  const html = renderToStaticMarkup(
    <ComponentSave
      doc={doc}
      selection={viewSelection(doc, ids)}
      name=""
      onName={() => {}}
      disabled={false}
      rootReady
      task={task}
      flush={async () => {}}
      {...extra}
    />,
  );
  const input = html.match(/<input[^>]*>/)?.[0] ?? '';
  const button = html.match(/<button[^>]*>/)?.[0] ?? '';
  return { html, input, button };
}

describe('the component-save row', () => {
  it('labels its name field, limits it to 80 characters and offers the one selected part’s name', () => {
    const { html, input } = render(['wheel']);
    const id = input.match(/id="([^"]+)"/)?.[1];
    expect(html).toContain(`<label for="${id}">Component name</label>`);
    expect(input).toContain('maxLength="80"');
    expect(input).toContain('placeholder="Wheel"');
    expect(render(['wheel', 'roof']).input).toContain('placeholder="Reusable part or group"');
  });

  it.each([
    ['with a selection', ['wheel'], {}, false, false],
    ['without a selection', [], {}, true, true],
    ['while the controls are disabled', ['wheel'], { disabled: true }, true, true],
    ['before the view shows a model', ['wheel'], { rootReady: false }, false, true],
  ])('%s: field disabled %s, button disabled %s', (_, ids, extra, fieldOff, buttonOff) => {
    const { input, button } = render(ids, extra);
    expect([input.includes('disabled'), button.includes('disabled')]).toEqual([fieldOff, buttonOff]);
  });
});
