import { describe, expect, it } from 'vitest';
import { buildSceneIndex } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import { SceneError } from '../scene/types';
import { applyGeneratedScene, generatedMeshMessage, parseGeneratedScene } from './generatedScene';

const assetId = 'ab'.repeat(32);
const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('parseGeneratedScene', () => {
  it('drops the reply’s IDs, locks and hidden flags at every depth, so a repeated ID is no refusal', () => {
    const reply = JSON.stringify({
      name: 'Robot',
      nodes: [
        { id: 'part', type: 'box', locked: true, hidden: true },
        { id: 'part', type: 'group', locked: true, children: [{ id: 'part', type: 'sphere', hidden: true }] },
      ],
    });
    const doc = parseGeneratedScene('```json\n' + reply + '\n```');
    const parts = [...buildSceneIndex(doc).values()].map((entry) => entry.node);
    expect(parts).toHaveLength(3);
    for (const part of parts) {
      expect(part.id).toMatch(uuidV4);
      expect(part).toMatchObject({ locked: false, hidden: false });
    }
    expect(doc.name).toBe('Robot');
  });

  it.each<[string, unknown]>([
    ['a bare list', [{ id: 'a', type: 'box' }, { id: 'a', type: 'cone' }]],
    ['a root list under "objects"', { objects: [{ id: 'a', type: 'box' }, { id: 'a', type: 'cone' }] }],
    ['a root list under "children"', { nodes: null, children: [{ id: 'a', type: 'box' }, { id: 'a', type: 'cone' }] }],
  ])('finds the parts in %s', (_label, reply) => {
    const doc = parseGeneratedScene(JSON.stringify(reply));
    expect(doc.nodes.map((node) => node.type)).toEqual(['box', 'cone']);
    expect(doc.nodes[0]?.id).not.toBe(doc.nodes[1]?.id);
  });

  it.each<[string, unknown]>([
    ['a format-3 root mesh with a valid asset', { version: 3, nodes: [{ type: 'mesh', assetId }] }],
    ['a mesh in a format-2 reply', { version: 2, nodes: [{ type: 'box' }, { type: 'mesh', assetId }] }],
    ['a mesh inside a group', { version: 3, nodes: [{ type: 'group', children: [{ type: 'box' }, { type: 'mesh', assetId }] }] }],
    ['an upper-case mesh type', { version: 3, nodes: [{ type: 'MESH', assetId }] }],
    ['a mesh type written as a list', { version: 3, nodes: [{ type: ['mesh'], assetId }] }],
    ['a mesh under "objects"', { version: 3, objects: [{ type: 'mesh', assetId }] }],
    ['a mesh in a bare list', [{ type: 'mesh', assetId }]],
  ])('refuses %s with one clear sentence', (_label, reply) => {
    expect(() => parseGeneratedScene(JSON.stringify(reply))).toThrow(new SceneError(generatedMeshMessage));
  });

  it('treats "__proto__", "constructor" and "toString" as ordinary keys of a reply', () => {
    const reply =
      '{"__proto__": {"nodes": []}, "nodes": [{"type": "box", "__proto__": {"type": "mesh"}, "constructor": 1, "toString": "x", "id": "toString"}]}';
    const doc = parseGeneratedScene(reply);
    expect(doc.nodes).toHaveLength(1);
    expect(doc.nodes[0]).toMatchObject({ type: 'box', locked: false });
    expect(({} as Record<string, unknown>).type).toBeUndefined();
  });

  it('refuses a type nested far too deep with a sentence, not a stack overflow', () => {
    const depth = 100_000;
    const reply = `{"nodes": [{"type": ${'['.repeat(depth)}"mesh"${']'.repeat(depth)}}]}`;
    expect(() => parseGeneratedScene(reply)).toThrow(SceneError);
  });

  it('passes the normaliser’s other sentences through', () => {
    expect(() => parseGeneratedScene('{"nodes": [{"type": "box", "children": []}]}')).toThrow(
      new SceneError('Only groups and booleans may have children'),
    );
  });
});

describe('applyGeneratedScene', () => {
  const generated = parseGeneratedScene('{"name": "New", "nodes": [{"type": "box"}, {"type": "sphere"}]}');

  it('passes a first model through the guarded applier from an empty document', () => {
    const { doc, operations } = applyGeneratedScene(null, generated);
    expect(doc).toEqual(generated);
    expect(operations.map((operation) => operation.op)).toEqual(['put', 'put', 'roots', 'title']);
  });

  it('replaces an unlocked model', () => {
    const current = normalizeScene({ version: 2, nodes: [{ id: 'old', type: 'cone' }] });
    const { doc, operations } = applyGeneratedScene(current, generated);
    expect(doc.nodes.map((node) => node.id)).toEqual(generated.nodes.map((node) => node.id));
    expect(operations[0]).toEqual({ op: 'remove', id: 'old' });
  });

  it('refuses to replace a model with locked parts', () => {
    const current = normalizeScene({ version: 2, nodes: [{ id: 'old', type: 'cone', name: 'Keel', locked: true }] });
    expect(() => applyGeneratedScene(current, generated)).toThrow('Locked part cannot change: Keel');
  });
});
