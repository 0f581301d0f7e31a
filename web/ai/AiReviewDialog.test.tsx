import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { box, group, scene } from '../editing/testScenes';
import type { SceneDocument } from '../scene/types';
import type { ReviewProposal } from './runResult';
import { AiReviewDialog } from './AiReviewDialog';

const base = scene([box('a', { name: 'Lid' }), { id: 'c', type: 'cylinder', params: { radius: 0.003 } }], { name: 'Jar' });

function proposalOf(doc: SceneDocument): ReviewProposal {
  return {
    base,
    projectId: 'p1',
    operations: [],
    revision: { prompt: 'widen the <hole>', provider: 'Demo (offline, no key) · demo', ms: 1, doc },
    scope: '2 chosen features',
  };
}

function render(doc: SceneDocument): string {
  return renderToStaticMarkup(
    <AiReviewDialog proposal={proposalOf(doc)} onAccept={async () => {}} onClose={() => {}} />,
  );
}

/** The text of the markup, tags removed. */
const text = (html: string) => html.replace(/<[^>]*>/g, '');

describe('AiReviewDialog', () => {
  it('heads the dialog with the prompt, the provider and the scope, and starts on the proposed model', () => {
    const html = render(scene([box('a', { name: 'Lid' }), { id: 'c', type: 'cylinder', params: { radius: 0.004 } }]));
    expect(html).toMatch(/^<dialog class="ai-review" aria-labelledby="([^"]+)"><header class="review-header"><div><h2 id="\1">Review AI changes<\/h2>/);
    expect(html).toContain('<p class="review-prompt">widen the &lt;hole&gt;</p>');
    expect(text(html)).toContain('Demo (offline, no key) · demo · 2 chosen features');
    expect(html).toContain('<button type="button" aria-pressed="true">After</button>');
    expect(text(html)).toContain('Drag to orbit, pinch to zoom. Proposed model. Hidden parts remain hidden;');
    // Nothing is built yet, so Accept waits for the viewport.
    expect(html).toContain('<button type="button" class="primary" disabled="">Accept changes</button>');
    expect(html.match(/>Reject changes</g)).toHaveLength(2);
  });

  it('lists each affected part with its fields, old and new values formatted', () => {
    const html = render(scene([box('a', { name: 'Lid' }), { id: 'c', type: 'cylinder', params: { radius: 0.004 } }]));
    expect(text(html)).toContain('1 part affected');
    expect(text(html)).toContain('cylinder · changedPart ID: cRadius3 mm → changes to 4 mm');
  });

  it('shows an added part with "—" before and a removed part with "—" after', () => {
    const html = render(scene([box('a', { name: 'Lid' }), group('g', [box('n')])]));
    expect(text(html)).toContain('3 parts affected');
    expect(text(html)).toContain('cylinder · removedPart ID: cTypecylinder → changes to —');
    expect(text(html)).toContain('group · addedPart ID: gType— → changes to group');
    expect(text(html)).toContain('Parent part— → changes to g');
  });

  it('says so when only scene metadata or order changed', () => {
    const html = render(scene([base.nodes[1], base.nodes[0]], { name: 'Renamed' }));
    expect(text(html)).toContain('0 parts affectedOnly scene metadata or hierarchy order changed.');
  });
});
