import { describe, expect, it } from 'vitest';
import { normalizeScene } from '../scene/schema';
import { demoNothingUnlockedMessage, demoOperations, demoScene, demoUnsupportedMessage } from './demo';
import { validateEditProposal } from './editProposal';

describe('demoScene', () => {
  it.each([
    ['a cat with a hat', 'Cat'],
    ['A ROBOT and a cat', 'robot'],
    ['concatenate', 'Retro rocket'],
    ['a flashlight', 'Desk lamp'],
    ['something else', 'Retro rocket'],
  ])('%s', (text, name) => {
    const scene = demoScene(text) as { name: string };
    expect(scene.name.toLowerCase()).toContain(name.toLowerCase());
  });

  it('gives a rocket and a lamp that the normaliser accepts as they are', () => {
    const rocket = normalizeScene(demoScene('rocket'));
    expect(rocket.nodes.map((node) => node.name)).toEqual([
      'body',
      'nose_band',
      'window',
      'fin_0',
      'fin_120',
      'fin_240',
      'nozzle',
      'flame',
    ]);
    expect(rocket.nodes[4]?.rotation).toEqual([0, 120, 0]);
    expect(normalizeScene(demoScene('lamp')).nodes.map((node) => node.type)).toEqual(['cylinder', 'cylinder', 'lathe', 'sphere']);
  });
});

const scene = {
  version: 2,
  units: 'm',
  nodes: [
    { id: 'hole', name: 'bolt hole', type: 'cylinder', params: { radius: 0.01, height: 0.1 } },
    { id: 'shaft', name: 'shaft', type: 'cylinder', params: { radius: 0.02, height: 0.1 } },
    {
      id: 'g',
      name: 'group',
      type: 'group',
      scale: [2, 2, 2],
      children: [
        { id: 'c1', type: 'box' },
        { id: 'c2', type: 'box', locked: true },
      ],
    },
  ],
};

function edit(request: string, scopeIds: string[]) {
  return demoOperations(JSON.stringify({ scene, scopeIds, preservePlacement: true, allowStructure: false, request }));
}

describe('demoOperations', () => {
  it('changes only the named holes when asked for holes, every cylinder for a diameter', () => {
    expect(edit('make these holes 6 mm', ['hole', 'shaft']).operations).toEqual([{ op: 'diameter', ids: ['hole'], millimeters: 6 }]);
    expect(edit('set the cylinder diameter to 6.5mm', ['hole', 'shaft']).operations).toEqual([
      { op: 'diameter', ids: ['hole', 'shaft'], millimeters: 6.5 },
    ]);
  });

  it('recolours before it scales, skipping a group with a locked part but not its unlocked children', () => {
    expect(edit('make it Red and bigger', ['g']).operations).toEqual([
      { op: 'update', id: 'c1', changes: { material: { color: '#c0392b' } } },
    ]);
  });

  it('scales only listed parts whose ancestors are not listed; "smaller" wins', () => {
    expect(edit('make it bigger but not smaller', ['g', 'c1']).operations).toEqual([
      { op: 'update', id: 'g', changes: { scale: [1.6, 1.6, 1.6] } },
    ]);
    expect(edit('larger', ['c1']).operations).toEqual([{ op: 'update', id: 'c1', changes: { scale: [1.25, 1.25, 1.25] } }]);
  });

  it('gives proposals that pass the edit checks', () => {
    const doc = normalizeScene(scene);
    const proposal = edit('make these holes 6 mm', ['hole', 'shaft']);
    expect(() => validateEditProposal(doc, proposal, { scopeIds: ['hole', 'shaft'], preservePlacement: true, allowStructure: false })).not.toThrow();
  });

  it.each([
    ['make it shiny', ['hole'], demoUnsupportedMessage],
    ['make it blue', ['c2'], demoNothingUnlockedMessage],
    ['make it blue', ['missing'], 'Choose existing parts or features to edit.'],
  ])('%s on %j fails', (request, scopeIds, message) => {
    expect(() => edit(request, scopeIds)).toThrow(message);
  });
});
