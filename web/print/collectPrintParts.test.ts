import { BufferAttribute, BufferGeometry, Mesh, MeshBasicMaterial } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from '../geometry/build';
import { loadManifold } from '../geometry/loadManifold';
import { sceneOf } from '../geometry/testScenes';
import { collectPrintParts, tooManyTrianglesMessage, unknownPartMessage } from './collectPrintParts';
import { triangleRangeMessage } from './printInput';
import { weldTopology } from './topology';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

function collect(nodes: unknown[]) {
  const doc = sceneOf(nodes);
  return collectPrintParts(buildScene(doc), doc);
}

describe('collectPrintParts', () => {
  it('gives one part per visible group child, in millimetres, with its colour and lock', () => {
    const parts = collect([
      {
        type: 'group',
        id: 'g',
        locked: true,
        children: [
          { type: 'box', id: 'a', name: 'Left', position: [-1, 0, 0], material: { color: '#FF0000' } },
          { type: 'box', id: 'b', position: [1, 0, 0] },
          { type: 'box', id: 'c', hidden: true },
        ],
      },
    ]);
    expect(parts.map(({ id, name, color, locked }) => ({ id, name, color, locked }))).toEqual([
      { id: 'a', name: 'Left', color: '#ff0000', locked: true },
      { id: 'b', name: 'box', color: expect.stringMatching(/^#[0-9a-f]{6}$/), locked: true },
    ]);
    const xs = parts[0]!.positions.filter((_, i) => i % 3 === 0);
    expect(Math.min(...xs)).toBeCloseTo(-1500, 6);
    expect(Math.max(...xs)).toBeCloseTo(-500, 6);
  });

  it('gives a boolean one part of its own', () => {
    const parts = collect([
      { type: 'boolean', id: 'cut', operation: 'subtract', children: [{ type: 'box' }, { type: 'sphere', params: { radius: 0.3 }, position: [0.5, 0, 0] }] },
    ]);
    expect(parts.map((part) => part.id)).toEqual(['cut']);
  });

  it('keeps faces outward under a mirrored transform', () => {
    const [part] = collect([{ type: 'box', id: 'm', scale: [-1, 1, 1] }]);
    const topology = weldTopology(part!.positions, 0.001);
    expect(topology.winding).toBe(0);
    expect(topology.volume[0]).toBeGreaterThan(0);
  });

  it('fails when every part is hidden', () => {
    expect(() => collect([{ type: 'box', hidden: true }])).toThrow(triangleRangeMessage);
  });

  it.each([
    [150_000, null],
    [150_001, tooManyTrianglesMessage],
  ])('caps visible triangles at 150,000 (%i)', (triangles, message) => {
    const doc = sceneOf([{ type: 'box', id: 'a' }]);
    const model = buildScene(doc);
    const soup = new Float32Array(triangles * 9).map((_, i) => [0, 0, 0, 1, 0, 0, 0, 1, 0][i % 9]!);
    (model.getObjectByProperty('type', 'Mesh') as Mesh).geometry = new BufferGeometry().setAttribute('position', new BufferAttribute(soup, 3));
    if (message) expect(() => collectPrintParts(model, doc)).toThrow(message);
    else expect(collectPrintParts(model, doc)[0]?.positions).toHaveLength(triangles * 9);
  });

  it('refuses a mesh that belongs to no part of the document', () => {
    const doc = sceneOf([{ type: 'box', id: 'a' }]);
    const model = buildScene(doc);
    model.add(new Mesh((model.getObjectByProperty('type', 'Mesh') as Mesh).geometry, new MeshBasicMaterial()));
    expect(() => collectPrintParts(model, doc)).toThrow(unknownPartMessage);
  });
});
