import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { MaterialInspector } from './MaterialInspector';
import { PartColorControl } from './PartColorControl';
import { PrecisionInspector } from './PrecisionInspector';
import { PrecisionToolbar, type PrecisionToolbarProps } from './PrecisionToolbar';
import { SelectionTools } from './SelectionTools';
import { box, group, nodeById, scene } from './testScenes';
import type { Object3D } from 'three';

const none = () => {};

/** The opening tag of the element that holds `text` or is labelled by it. */
function tagOf(html: string, text: string): string {
  const at = html.indexOf(text);
  if (at < 0) throw new Error(`no ${text}`);
  const start = html.lastIndexOf('<', at);
  return html.slice(start, html.indexOf('>', start) + 1);
}

const buttonTag = (html: string, label: string) => {
  const match = html.match(new RegExp(`<button[^>]*>${label}</button>`));
  if (!match) throw new Error(`no button ${label}`);
  return match[0];
};

describe('precision toolbar', () => {
  const render = (extra: Partial<PrecisionToolbarProps> = {}) =>
    renderToStaticMarkup(
      <PrecisionToolbar
        transformMode="rotate"
        cameraView="top"
        snapOn
        snapStep={2.5}
        unit="cm"
        controlsDisabled={false}
        dragging={false}
        onTransformMode={none}
        onCameraView={none}
        onSnapOn={none}
        onSnapStep={none}
        {...extra}
      />,
    );

  it('presses the current mode and shows the view, snap and step in the unit', () => {
    const html = render();
    expect(html).toContain('aria-label="Viewport tools"');
    expect(buttonTag(html, 'Rotate')).toContain('aria-pressed="true"');
    expect(buttonTag(html, 'Move')).toContain('aria-pressed="false"');
    expect(html).toContain('<option value="top" selected="">Top</option>');
    expect(html).toMatch(/<label class="snap-step">Move step \(cm\)<input type="number" aria-label="Move snap step" min="0.001" step="any" value="2.5"\/>/);
    expect(html).toContain('Snap: move by step · rotate 15° · scale 10%. Esc cancels a drag.');
  });

  it('a task disables only the mode buttons; a drag disables everything', () => {
    const busy = render({ controlsDisabled: true });
    expect(busy.match(/disabled=""/g)).toHaveLength(3);
    expect(render({ dragging: true }).match(/disabled=""/g)).toHaveLength(6);
  });
});

describe('selection tools', () => {
  const doc = scene([group('G', [box('a', { hidden: true })], { hidden: true }), box('b', { locked: true, hidden: true }), box('c')]);
  const root = {} as Object3D;
  const render = (paths: string[], built: Object3D | null = root) =>
    renderToStaticMarkup(<SelectionTools doc={doc} paths={paths} root={built} disabled={false} onEdit={none} onError={none} />);

  it('offers Show and Unlock when every part is hidden or any is locked, and then keeps only those', () => {
    const html = render(['0', '1']);
    expect(html).toContain('<strong>2 selected</strong> · Locked');
    expect(buttonTag(html, 'Show selected')).not.toContain('disabled');
    expect(buttonTag(html, 'Unlock selected')).not.toContain('disabled');
    for (const label of ['Duplicate selected', 'Group selected', 'Ungroup selected', 'Delete selected']) {
      expect(buttonTag(html, label)).toContain('disabled');
    }
    expect(html).toContain('<fieldset disabled="">');
  });

  it('a plain selection offers Hide and Lock, and mirror and align once the build is shown', () => {
    const html = render(['0.0', '2']);
    expect(html).toContain('Hide selected');
    expect(html).toContain('Lock selected');
    expect(html).toContain('<fieldset><legend>Mirror around selection center (world axes)</legend>');
    expect(html).toContain('<option value="0" selected="">X</option>');
    expect(html).toContain('<option value="center" selected="">Center</option>');
    expect(render(['0.0', '2'], null)).toContain('<fieldset disabled="">');
  });
});

describe('precision inspector', () => {
  const doc = scene([box('a', { position: [0.1, 0, 0], scale: [1.5, 1, 1] })]);
  const render = (base: [number, number, number] | null, disabled = false) =>
    renderToStaticMarkup(
      <PrecisionInspector
        node={nodeById(doc, 'a')}
        base={base}
        unit="cm"
        disabled={disabled}
        onUnit={none}
        onChange={none}
        onError={none}
        onDuplicate={none}
      />,
    );

  it('shows sizes and positions in the unit and disables a flat axis', () => {
    const html = render([0.2, 0, 0.3]);
    expect(html).toContain('<legend>Dimensions (cm)</legend>');
    expect(tagOf(html, 'aria-label="Size X (cm)"')).toContain('value="30"');
    expect(tagOf(html, 'aria-label="Size Y (cm)"')).toContain('disabled');
    expect(tagOf(html, 'aria-label="position X"')).toContain('value="10"');
    expect(tagOf(html, 'aria-label="scale X"')).toContain('value="1.5"');
    expect(html).toContain('<span class="precision-label">Position (cm)</span>');
    expect(html).toMatch(/<option value="mm">mm<\/option><option value="cm" selected="">cm<\/option><option value="m">m<\/option><option value="in">in<\/option>/);
  });

  it('without a build every size field is disabled and shows 0', () => {
    const html = render(null);
    for (const axis of ['X', 'Y', 'Z']) {
      const tag = tagOf(html, `aria-label="Size ${axis} (cm)"`);
      expect(tag).toContain('value="0"');
      expect(tag).toContain('disabled=""');
    }
  });
});

describe('material controls', () => {
  it('shows the material, and refuses to apply a number outside 0 to 1', () => {
    const good = renderToStaticMarkup(<MaterialInspector material={{ roughness: 0.4, emissive: '#112233' }} disabled={false} onApply={none} />);
    expect(good).toContain('<summary>Material finish</summary>');
    expect(good).toMatch(/Roughness<input type="number" min="0" max="1" step="0.05" placeholder="From material" value="0.4"\/>/);
    expect(good).toMatch(/Metallic<input [^>]*value=""/);
    expect(good).toContain('value="#112233"');
    expect(buttonTag(good, 'Apply material')).not.toContain('disabled');
    const bad = renderToStaticMarkup(<MaterialInspector material={{ opacity: 2 }} disabled={false} onApply={none} />);
    expect(buttonTag(bad, 'Apply material')).toContain('disabled');
    expect(renderToStaticMarkup(<MaterialInspector material={undefined} disabled={false} onApply={none} />)).toContain('value="#000000"');
  });

  it('the part colour shows a three-digit colour as the default', () => {
    const node = nodeById(scene([box('a', { material: { color: '#abc' } })]), 'a');
    expect(renderToStaticMarkup(<PartColorControl node={node} disabled onColor={async () => false} />)).toBe(
      '<label class="color-control">Part color<input type="color" aria-label="Part color" disabled="" value="#b0b4bb"/></label>',
    );
  });
});
