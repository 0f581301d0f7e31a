import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { HistoryList, revisionDetail } from './HistoryList';
import type { Revision } from '../history/history';
import { box, scene } from './testScenes';

const doc = scene([box('a')]);
const revision = (prompt: string, provider: string, ms: number): Revision => ({ prompt, provider, ms, doc });

describe('history list', () => {
  it.each([
    [12400, 'Anthropic · claude · 12.4s'],
    [0, 'Anthropic · claude'],
  ])('shows the run time of %i ms after the provider', (ms, line) => {
    expect(revisionDetail(revision('p', 'Anthropic · claude', ms))).toBe(line);
  });

  it('lists revisions oldest first with the current one marked, closed at first', () => {
    const html = renderToStaticMarkup(
      <HistoryList
        project={{ index: 1, history: [revision('Moved part', 'You', 0), revision('A <b>chair</b>', 'Demo · x', 400)] }}
        disabled={false}
        onJump={() => {}}
      />,
    );
    expect(html).toContain('<details class="history-section"><summary>Revision history · 2</summary>');
    expect(html.indexOf('Moved part')).toBeLessThan(html.indexOf('chair'));
    expect(html).toContain('<button type="button" class="active"><span class="revision-prompt">A &lt;b&gt;chair&lt;/b&gt;</span>');
  });

  it('renders nothing for an empty history', () => {
    expect(renderToStaticMarkup(<HistoryList project={{ index: -1, history: [] }} disabled onJump={() => {}} />)).toBe('');
  });
});
