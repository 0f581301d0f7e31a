import { describe, expect, it } from 'vitest';
import { countNodes, normalizeScene } from './schema';
import { exampleScene, exampleTemplates, type ExampleDocument } from './examples';

const catalogue = [
  ['robot', 'Workshop robot', 'Characters', 'A friendly robot with separate limbs and controls.', 17],
  ['astronaut', 'Little astronaut', 'Characters', 'Spacesuit, visor, gloves, and life support backpack.', 13],
  ['cat', 'Curious cat', 'Characters', 'A seated cat with editable ears, paws, and tail.', 12],
  ['basketball', 'Basketball', 'Sports', 'Orange ball with contrasting panel seams.', 5],
  ['football', 'Football', 'Sports', 'Oval football with raised laces and end stripes.', 9],
  ['racket', 'Tennis racket', 'Sports', 'Frame, individual strings, grip, and tennis ball.', 18],
  ['skateboard', 'Skateboard', 'Sports', 'Deck, axles, and four independent wheels.', 7],
  ['trophy', 'Victory trophy', 'Sports', 'Metallic cup, handles, and engraved-style plaque.', 6],
  ['duck', 'Sunny duck', 'Cartoons', 'A cheerful duck with wings, bill, and tail.', 8],
  ['dino', 'Pocket dinosaur', 'Cartoons', 'A friendly dinosaur with belly, spikes, and tail.', 14],
  ['car', 'Toy car', 'Cartoons', 'Bright body, glass cabin, headlights, and wheels.', 8],
  ['castle', 'Storybook castle', 'Cartoons', 'Twin towers, pointed roofs, gate, and battlements.', 13],
] as const;

const ids = catalogue.map(([id]) => id);

/** What a loader does: JSON text, then the normaliser. */
const load = (doc: ExampleDocument) => normalizeScene(JSON.parse(JSON.stringify(doc)));

function sceneOf(id: string): ExampleDocument {
  const doc = exampleScene(id);
  if (!doc) throw new Error(`no example ${id}`);
  return doc;
}

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('exampleTemplates', () => {
  it('lists the twelve examples in gallery order with their titles, categories and descriptions', () => {
    expect(exampleTemplates.map(({ id, name, category, description }) => [id, name, category, description])).toEqual(
      catalogue.map(([id, name, category, description]) => [id, name, category, description]),
    );
  });
});

describe('exampleScene', () => {
  it.each(catalogue)('%s yields a version-3 document named %j', (id, name, _category, _description, parts) => {
    const doc = sceneOf(id);
    expect(doc).toMatchObject({ version: 3, name, units: 'm' });
    expect(doc.nodes).toHaveLength(parts);
  });

  it.each(['rocket', 'lamp', 'boolean', 'Robot', 'ROBOT', ' robot', '', '__proto__', 'constructor', 'toString'])(
    'gives nothing for %j',
    (id) => {
      expect(exampleScene(id)).toBeUndefined();
    },
  );

  it('gives equal values that share nothing, so changing one leaves the next call intact', () => {
    for (const id of ids) {
      const first = sceneOf(id);
      const second = sceneOf(id);
      expect(second).toEqual(first);

      // Every object and list, across both values, is its own.
      const seen = new Set<object>();
      const walk = (value: unknown): void => {
        if (typeof value !== 'object' || value === null) return;
        expect(seen.has(value), `${id} shares an object`).toBe(false);
        seen.add(value);
        Object.values(value).forEach(walk);
      };
      walk(first);
      walk(second);

      const pristine = JSON.stringify(second);
      first.name = 'changed';
      for (const part of first.nodes) {
        part.position[0] = 99;
        part.material.color = '#000000';
        part.params.points?.[0]?.splice(0, 1, 42);
      }
      first.nodes.pop();
      expect(JSON.stringify(sceneOf(id))).toBe(pristine);
    }
  });

  it('writes every stepped position as its decimal, not with float noise', () => {
    const castle = sceneOf('castle').nodes.filter((part) => part.name === 'Battlement');
    expect(castle.map((part) => part.position[0])).toEqual([-0.29, -0.145, 0, 0.145, 0.29]);
    const horizontals = sceneOf('racket').nodes.filter((part) => part.name === 'Horizontal string');
    expect(horizontals.map((part) => part.position[1])).toEqual([0.61, 0.67, 0.73, 0.79, 0.85, 0.91, 0.97]);
    const laces = sceneOf('football').nodes.filter((part) => part.name === 'Cross lace');
    expect(laces.map((part) => part.position[0])).toEqual([-0.09, -0.045, 0, 0.045, 0.09]);
  });

  it('interleaves the racket strings and shortens them towards the rim', () => {
    const strings = sceneOf('racket').nodes.slice(3, 17);
    expect(strings.map((part) => part.name)).toEqual(
      Array.from({ length: 7 }, () => ['Vertical string', 'Horizontal string']).flat(),
    );
    const rim = Math.sqrt(1 - (3 / 4) ** 2);
    expect(strings[0]).toMatchObject({ params: { radius: 0.002 }, position: [-0.135, 0.79, 0] });
    expect(strings[0]?.params.height).toBeCloseTo(0.48 * rim, 12);
    expect(strings[1]?.params.height).toBeCloseTo(0.34 * rim, 12);
    expect(strings[6]?.params.height).toBe(0.48);
    expect(strings[7]).toMatchObject({ params: { height: 0.34 }, position: [0, 0.79, 0], rotation: [0, 0, 90] });
  });

  it.each([
    [
      'robot',
      [
        ['Arm', [-0.36, 0.85, 0]],
        ['Hand', [-0.36, 0.59, 0]],
        ['Leg', [-0.14, 0.36, 0]],
        ['Boot', [-0.14, 0.15, 0.04]],
        ['Arm', [0.36, 0.85, 0]],
        ['Hand', [0.36, 0.59, 0]],
        ['Leg', [0.14, 0.36, 0]],
        ['Boot', [0.14, 0.15, 0.04]],
      ],
      6,
    ],
    [
      'skateboard',
      [
        ['Axle', [0, 0.075, -0.25]],
        ['Wheel', [-0.15, 0.045, -0.25]],
        ['Wheel', [0.15, 0.045, -0.25]],
        ['Axle', [0, 0.075, 0.25]],
        ['Wheel', [-0.15, 0.045, 0.25]],
        ['Wheel', [0.15, 0.045, 0.25]],
      ],
      1,
    ],
    [
      'car',
      [
        ['Wheel', [-0.26, 0.15, -0.26]],
        ['Wheel', [-0.26, 0.15, 0.26]],
        ['Wheel', [0.26, 0.15, -0.26]],
        ['Wheel', [0.26, 0.15, 0.26]],
      ],
      2,
    ],
  ] as const)('lays out the mirrored parts of %s in order', (id, expected, start) => {
    const parts = sceneOf(id).nodes.slice(start, start + expected.length);
    expect(parts.map((part) => [part.name, part.position])).toEqual(expected);
  });
});

describe('loading an example through the normaliser', () => {
  it.each(catalogue)('%s normalises unchanged, named %j', (id, name, _category, _description, parts) => {
    const source = sceneOf(id);
    const doc = load(source);

    expect(doc).toMatchObject({ version: 3, name, units: 'm' });
    expect(countNodes(doc.nodes)).toBe(parts);
    expect(doc.nodes.every((node) => node.children === undefined && node.type !== 'boolean')).toBe(true);

    // The normaliser clamps nothing: every value arrives as the example wrote it.
    doc.nodes.forEach((node, i) => {
      const part = source.nodes[i]!;
      expect(node).toMatchObject({
        hidden: false,
        locked: false,
        name: part.name,
        type: part.type,
        params: part.params,
        position: part.position,
        rotation: part.rotation ?? [0, 0, 0],
        scale: part.scale ?? [1, 1, 1],
        material: { ...part.material, opacity: 1 },
      });
      expect(node.material?.emissive).toBeUndefined();
      expect(node.id).toMatch(uuid);
    });
  });

  it('uses the matte material everywhere except the trophy cup', () => {
    for (const id of ids) {
      for (const node of load(sceneOf(id)).nodes) {
        const expected =
          id === 'trophy' && node.name === 'Cup'
            ? { color: '#dbac49', metalness: 0.85, roughness: 0.23 }
            : { metalness: 0.05, roughness: 0.55 };
        expect(node.material, `${id} ${node.name}`).toMatchObject(expected);
      }
    }
  });

  it('gives every part a fresh ID on every load', () => {
    const first = load(sceneOf('castle')).nodes.map((node) => node.id);
    const second = load(sceneOf('castle')).nodes.map((node) => node.id);
    expect(new Set([...first, ...second]).size).toBe(first.length + second.length);
  });
});
