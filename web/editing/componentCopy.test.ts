import { describe, expect, it, vi } from 'vitest';
import { flattenParts } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { ComponentRecord } from '../store/records';
import { appendComponentCopy, insertComponent } from './componentCopy';
import { box, group, scene } from './testScenes';

const wheel = scene([group('axle', [box('hub', { name: 'Hub', locked: true })], { position: [1, 2, 3] })], { name: 'Wheel' });
const record = (doc = wheel): ComponentRecord => ({ id: 'c1', name: 'Wheel', doc, createdAt: 1 });

describe('appending a component copy', () => {
  it('appends one new group named after the component as the last root, holding copies with fresh ids', () => {
    const current = scene([box('body')], { name: 'Cart' });
    const once = appendComponentCopy(current, wheel, 'Wheel');
    const twice = appendComponentCopy(once.doc, wheel, 'Wheel');

    expect(twice.doc.name).toBe('Cart');
    expect(twice.doc.nodes.map((node) => node.name ?? node.id)).toEqual(['body', 'Wheel', 'Wheel']);
    const inserted = twice.doc.nodes[2]!;
    expect(twice.ids).toEqual([inserted.id]);
    expect(inserted).toMatchObject({ type: 'group', position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] });
    // The copy keeps the saved placement and flags.
    expect(inserted.children?.[0]).toMatchObject({ position: [1, 2, 3], children: [{ name: 'Hub', locked: true }] });
    const ids = flattenParts(twice.doc).map((part) => part.node.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).not.toContain('hub');
  });

  it.each([
    ['a version-2 document with a mesh component', 2, true, 3],
    ['a version-3 document with a plain component', 3, false, 3],
    ['a version-2 document with a plain component', 2, false, 2],
  ])('gives %s version %i', (_case, version, withMesh, expected) => {
    const current = normalizeScene({ version, nodes: [{ id: 'a', type: 'box' }] });
    const component = withMesh
      ? normalizeScene({ version: 3, nodes: [{ id: 'm', type: 'mesh', assetId: 'a'.repeat(64) }] })
      : wheel;
    expect(appendComponentCopy(current, component, 'Part').doc.version).toBe(expected);
  });

  it('makes the group the only root, with no document name, when there is no current document', () => {
    const { doc } = appendComponentCopy(null, wheel, 'Wheel');
    expect(doc.name).toBeUndefined();
    expect(doc.nodes.map((node) => node.name)).toEqual(['Wheel']);
  });
});

describe('inserting a component', () => {
  it('commits the copy as "Inserted " + name with the new group selected', async () => {
    const commitEdit = vi.fn(async () => true);
    const showError = vi.fn();
    await insertComponent(record(), null, commitEdit, showError);
    const [doc, ids, label] = commitEdit.mock.calls[0] as unknown as [{ nodes: { id: string }[] }, string[], string];
    expect(label).toBe('Inserted Wheel');
    expect(ids).toEqual([doc.nodes[0]!.id]);
    expect(showError).not.toHaveBeenCalled();
  });

  it('shows a copy that cannot be made on the error line and commits nothing', async () => {
    // As deep as a document may nest; the wrapping group would take it one level deeper.
    let deepest: unknown = box('leaf');
    for (let level = 0; level < 12; level += 1) deepest = group(`g${level}`, [deepest]);
    const commitEdit = vi.fn(async () => true);
    const showError = vi.fn();
    await insertComponent(record(scene([deepest])), null, commitEdit, showError);
    expect(commitEdit).not.toHaveBeenCalled();
    expect(showError).toHaveBeenCalledWith(expect.objectContaining({ message: 'Groups are nested too deeply (max 12)' }));
  });
});
