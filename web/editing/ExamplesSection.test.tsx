import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { ExamplesSection } from './ExamplesSection';
import { SceneJsonEditor } from './SceneJsonEditor';

const markup = (disabled: boolean) => renderToStaticMarkup(<ExamplesSection disabled={disabled} onLoad={() => {}} />);

describe('the explore section', () => {
  it('shows the samples with their glyphs and the closed library with every card', () => {
    const html = markup(false);
    expect(html).toContain('<span class="subtle">Start with an example</span>');
    expect(html).toContain('<button type="button"><span class="sample-icon">↟</span>Retro rocket</button>');
    expect(html).toContain('<details class="example-gallery"><summary>Model library · 12 more examples</summary>');
    expect(html).toContain('<button type="button" aria-pressed="true">All</button>');
    expect(html.match(/aria-label="Load /g)).toHaveLength(12);
    expect(html).toContain('<img src="/examples/robot.png" alt="" loading="lazy" width="240" height="200"/>');
  });

  it('disables samples and cards, never the category buttons', () => {
    const html = markup(true);
    expect(html.match(/<button type="button" disabled=""/g)).toHaveLength(3);
    expect(html.match(/aria-label="Load [^"]*" disabled=""/g)).toHaveLength(12);
    expect(html).toContain('<button type="button" aria-pressed="false">Sports</button>');
  });

  it('disables the JSON text and its apply button but not Close', () => {
    const html = renderToStaticMarkup(
      <SceneJsonEditor text="{}" disabled onText={() => {}} onApply={() => {}} onClose={() => {}} />,
    );
    expect(html).toContain('<button type="button">Close</button>');
    expect(html).toContain('<textarea aria-label="Scene JSON" spellCheck="false" disabled="">{}</textarea>');
    expect(html).toContain('<button type="button" class="primary" disabled="">Apply JSON</button>');
  });
});
