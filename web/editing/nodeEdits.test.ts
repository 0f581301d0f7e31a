import { describe, expect, it } from 'vitest';
import { normalizeScene } from '../scene/schema';
import { recolorPart, replaceNodeAt } from './nodeEdits';
import { box, group, nodeById, scene, union } from './testScenes';

const assetId = 'c'.repeat(64);

describe('replaceNodeAt', () => {
  const doc = scene([group('__proto__', [box('a'), box('b')])]);

  it('puts the node in place and normalises the result', () => {
    const node = { ...nodeById(doc, 'b'), material: { color: '#ff0000' } };
    const next = replaceNodeAt(doc, '0.1', node);
    expect(nodeById(next, 'b').material).toEqual({ color: '#ff0000', metalness: 0.1, roughness: 0.6, opacity: 1 });
    expect(nodeById(next, 'a')).toEqual(nodeById(doc, 'a'));
  });

  it.each([
    ['0.x', 'Invalid part selection'],
    ['0.2', 'The selected part no longer exists'],
  ])('refuses the path %j', (path, message) => {
    expect(() => replaceNodeAt(doc, path, nodeById(doc, 'a'))).toThrow(message);
  });
});

describe('recolorPart', () => {
  it('paints the node and everything below it, boolean operands included, keeping other fields', () => {
    const doc = scene([group('constructor', [union('u', [box('a'), box('b', { material: { metalness: 0.9 } })])])]);
    const painted = recolorPart(nodeById(doc, 'constructor'), '#123456');
    const colours: unknown[] = [];
    const visit = (node: typeof painted): void => {
      colours.push(node.material?.color);
      node.children?.forEach(visit);
    };
    visit(painted);
    expect(colours).toEqual(Array(4).fill('#123456'));
    expect(painted.children?.[0]?.children?.[1]?.material?.metalness).toBe(0.9);
    expect(nodeById(doc, 'b').material?.color).toBe('#b0b4bb');
  });

  it('gives a mesh part without a material a colour override only', () => {
    const doc = normalizeScene({ version: 3, nodes: [{ id: 'm', type: 'mesh', assetId }] });
    expect(recolorPart(nodeById(doc, 'm'), '#abcdef').material).toEqual({ color: '#abcdef' });
  });
});
