import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { flattenParts } from '../scene/addressing';
import { editingReadout, idleReadout } from './partLabels';
import { PartsList } from './PartsList';
import { box, group, scene, union } from './testScenes';

const doc = scene([
  group('G', [box('__proto__', { name: 'Wheel', hidden: true }), union('U', [box('a'), box('b')], { locked: true })], { name: 'Cart' }),
  box('constructor', { name: '' }),
]);

function render(selectedPaths: string[], disabled = false): string {
  return renderToStaticMarkup(
    <PartsList parts={flattenParts(doc)} selectedPaths={selectedPaths} multiSelect={false} disabled={disabled} onSelect={() => {}} />,
  );
}

describe('PartsList', () => {
  it('lists every selectable part with its glyph, name, type, own flags and depth', () => {
    const html = render(['0']);
    expect(html).toContain('class="parts" role="group" aria-label="Model parts"');
    const buttons = html.match(/<button[^]*?<\/button>/g) ?? [];
    expect(buttons).toEqual([
      '<button type="button" aria-pressed="true" style="--depth:0">▱ Cart<span class="part-type">group</span></button>',
      '<button type="button" aria-pressed="false" style="--depth:1">◇ Wheel<span class="part-type">box · Hidden</span></button>',
      '<button type="button" aria-pressed="false" style="--depth:1">◇ boolean<span class="part-type">boolean · Locked</span></button>',
      '<button type="button" aria-pressed="false" style="--depth:0">◇ box<span class="part-type">box</span></button>',
    ]);
  });

  it('disables every entry while the controls are disabled', () => {
    expect(render([], true).match(/disabled=""/g)).toHaveLength(4);
  });
});

it('the footer readout names the edited part or explains the viewport', () => {
  expect(editingReadout(doc.nodes[0] ?? null)).toBe('Editing: Cart');
  expect(editingReadout(doc.nodes[1] ?? null)).toBe('Editing: box');
  expect(editingReadout(null)).toBe(idleReadout);
  expect(idleReadout).toBe('Drag to orbit · Scroll / pinch to zoom · Tap to select');
});
