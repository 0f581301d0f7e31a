import { describe, expect, it } from 'vitest';
import { ShapeGuide, countNodes, normalizeScene, validNodeTypes } from './schema';
import { SceneError, nodeTypes, type SceneNode } from './types';

type Json = Record<string, unknown>;

const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const assetId = '0123456789abcdef'.repeat(4);
const defaultMaterial = { color: '#b0b4bb', metalness: 0.1, roughness: 0.6, opacity: 1 };

const box = (extra: Json = {}): Json => ({ type: 'box', ...extra });
const group = (...children: unknown[]): Json => ({ type: 'group', children });
const lathe = (points: unknown): Json => ({ type: 'lathe', params: { points } });
const extrude = (points: unknown): Json => ({ type: 'extrude', params: { points } });
const boolean = (a: unknown, b: unknown, extra: Json = {}): Json => ({
  type: 'boolean',
  operation: 'subtract',
  children: [a, b],
  ...extra,
});
const repeat = <T>(count: number, make: (i: number) => T): T[] => Array.from({ length: count }, (_, i) => make(i));
/** Groups nested `levels` deep around one box: the box sits at depth `levels`. */
const nested = (levels: number): Json => (levels === 0 ? box() : group(nested(levels - 1)));
const closedLathe = [
  [0, 0],
  [1, 0.5],
  [0, 1],
];

function refusal(input: unknown): string {
  try {
    normalizeScene(input);
  } catch (error) {
    expect(error).toBeInstanceOf(SceneError);
    return (error as SceneError).message;
  }
  throw new Error('the input was accepted');
}

/** The single root node of a normalised document (version 2 unless the fields say otherwise). */
function onlyNode(node: unknown, fields: Json = { version: 2 }): SceneNode {
  const doc = normalizeScene({ ...fields, nodes: [node] });
  expect(doc.nodes).toHaveLength(1);
  return doc.nodes[0] as SceneNode;
}

/** Every object and list reachable from a value. */
function reachableObjects(value: unknown, found = new Set<object>()): Set<object> {
  if (typeof value === 'object' && value !== null && !found.has(value)) {
    found.add(value);
    for (const child of Object.values(value)) reachableObjects(child, found);
  }
  return found;
}

function deepFreeze<T>(value: T): T {
  for (const item of reachableObjects(value)) Object.freeze(item);
  return value;
}

describe('document level', () => {
  it.each<[string, unknown, string]>([
    ['null', null, 'Scene must be a JSON object'],
    ['a number', 5, 'Scene must be a JSON object'],
    ['a string', '{"nodes":[]}', 'Scene must be a JSON object'],
    ['a boolean', true, 'Scene must be a JSON object'],
    ['a version given as text', { version: '2', nodes: [box()] }, 'Unsupported scene version'],
    ['version 4', { version: 4, nodes: [box()] }, 'Unsupported scene version'],
    ['version 2.5', { version: 2.5, nodes: [box()] }, 'Unsupported scene version'],
    ['a null version', { version: null, nodes: [box()] }, 'Unsupported scene version'],
    ['version before units', { version: '3', units: 'mm', nodes: [box()] }, 'Unsupported scene version'],
    ['millimetres', { units: 'mm', nodes: [box()] }, 'Scene units must be meters'],
    ['null units', { units: null, nodes: [box()] }, 'Scene units must be meters'],
    ['units before the node list', { units: 'cm' }, 'Scene units must be meters'],
    ['no node list', {}, 'Scene needs a "nodes" array'],
    ['a node list that is an object', { nodes: { 0: box() } }, 'Scene needs a "nodes" array'],
    ['a bad nodes not passed over', { nodes: 5, objects: [box()] }, 'Scene needs a "nodes" array'],
    ['null lists passed over to a bad one', { nodes: null, objects: null, children: 'x' }, 'Scene needs a "nodes" array'],
    ['an empty list without version', { nodes: [] }, 'The scene must contain at least one part'],
    ['an empty list of version 1', { version: 1, nodes: [] }, 'The scene must contain at least one part'],
    ['an empty bare list', [], 'The scene must contain at least one part'],
  ])('refuses %s', (_, input, message) => {
    expect(refusal(input)).toBe(message);
  });

  it.each([2, 3])('accepts an empty document of version %i', (version) => {
    expect(JSON.stringify(normalizeScene({ version, nodes: [] }))).toBe(
      `{"version":${version},"units":"m","nodes":[]}`,
    );
  });

  it('takes a bare list as the node list: version 2, metres, new UUID, default transform and material', () => {
    const doc = normalizeScene([{ type: 'box' }]);
    const id = doc.nodes[0]?.id ?? '';
    expect(id).toMatch(uuidV4);
    expect(JSON.stringify(doc)).toBe(
      `{"version":2,"units":"m","nodes":[{"id":"${id}","hidden":false,"locked":false,"type":"box","params":{},` +
        '"position":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1],' +
        '"material":{"color":"#b0b4bb","metalness":0.1,"roughness":0.6,"opacity":1}}]}',
    );
  });

  it.each([
    [undefined, 2],
    [1, 2],
    [2, 2],
    [3, 3],
  ])('writes version %s as %i', (version, expected) => {
    expect(normalizeScene({ version, nodes: [box()] }).version).toBe(expected);
  });

  it.each(['objects', 'children'])('takes the root list from "%s" and labels its entries nodes[i]', (key) => {
    expect(normalizeScene({ [key]: [box({ id: 'a' })] }).nodes[0]?.id).toBe('a');
    expect(refusal({ [key]: [box(), null] })).toBe('Invalid part at nodes[1]');
  });

  it('prefers nodes, then objects, then children, skipping null', () => {
    const doc = normalizeScene({ nodes: null, objects: [box({ id: 'o' })], children: [box({ id: 'c' })] });
    expect(doc.nodes.map((node) => node.id)).toEqual(['o']);
  });

  it.each<[string, unknown, string | undefined]>([
    ['cut to 120 code units', 'x'.repeat(121), 'x'.repeat(120)],
    ['not trimmed', '  spaced  ', '  spaced  '],
    ['empty', '', ''],
    ['left out when not a string', 42, undefined],
  ])('keeps the document name %s', (_, name, expected) => {
    const doc = normalizeScene({ name, nodes: [box()] });
    expect(doc.name).toBe(expected);
    expect(Object.hasOwn(doc, 'name')).toBe(expected !== undefined);
  });
});

describe('canonical JSON text', () => {
  it('writes every key in canonical order and drops unknown keys, whatever the input order', () => {
    const input = {
      extra: true,
      nodes: [
        {
          children: [
            {
              extra: 1,
              material: { emissive: 'F00', opacity: 0.5, roughness: 0.2, metalness: 1, color: '#ABCDEF', x: 1 },
              scale: [2, 2, 2],
              rotation: [0, 90, 0],
              position: [1, 2, 3],
              params: { points: [[0, 1]], bevel: 0.1, segments: 12, tube: 1, depth: 3, width: 2, other: 1 },
              operation: 'union',
              assetId,
              type: 'box',
              name: 'Lid',
              locked: true,
              hidden: true,
              id: 'lid',
            },
          ],
          color: '#123456',
          type: 'group',
          id: 'g',
        },
      ],
      units: 'm',
      name: 'Crate',
      version: 2,
    };
    expect(JSON.stringify(normalizeScene(input))).toBe(
      '{"version":2,"name":"Crate","units":"m","nodes":[{"id":"g","hidden":false,"locked":false,"type":"group",' +
        '"params":{},"position":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1],' +
        '"material":{"color":"#123456","metalness":0.1,"roughness":0.6,"opacity":1},' +
        '"children":[{"id":"lid","hidden":true,"locked":true,"name":"Lid","type":"box",' +
        '"params":{"width":2,"depth":3,"tube":1,"segments":12,"bevel":0.1,"points":[[0,1]]},' +
        '"position":[1,2,3],"rotation":[0,90,0],"scale":[2,2,2],' +
        '"material":{"color":"#ABCDEF","metalness":1,"roughness":0.2,"opacity":0.5,"emissive":"#F00"}}]}]}',
    );
  });

  it('orders a boolean and a mesh node canonically', () => {
    const doc = normalizeScene({
      version: 3,
      nodes: [
        { children: [box({ id: 'a' }), box({ id: 'b' })], operation: 'intersect', type: 'boolean', id: 'op' },
        { material: { color: 'red', opacity: 0.5 }, id: 'm', assetId, type: 'mesh' },
      ],
    });
    const text = JSON.stringify(doc);
    expect(text).toContain('"type":"boolean","params":{}');
    expect(text).toContain('"opacity":1},"operation":"intersect","children":[{"id":"a"');
    expect(text).toContain(
      `{"assetId":"${assetId}","id":"m","hidden":false,"locked":false,"type":"mesh","params":{},` +
        '"position":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1],"material":{"color":"#b0b4bb","opacity":0.5}}',
    );
  });
});

describe('part IDs', () => {
  it.each([
    ['65 characters', 'a'.repeat(65)],
    ['a space', 'a b'],
    ['a dot', 'a.b'],
    ['the empty string', ''],
    ['a number', 7],
    ['non-ASCII letters', 'für'],
    ['a trailing line feed', 'abc\n'],
  ])('replaces an ID with %s by a new UUID', (_, id) => {
    expect(onlyNode(box({ id })).id).toMatch(uuidV4);
  });

  it.each(['a'.repeat(64), 'A_z-09', '__proto__', 'constructor', '-'])('keeps the valid ID %s', (id) => {
    expect(onlyNode(box({ id })).id).toBe(id);
  });

  it('gives each node without an ID its own UUID', () => {
    const ids = normalizeScene(repeat(3, () => box())).nodes.map((node) => node.id);
    expect(new Set(ids).size).toBe(3);
  });

  it.each<[string, unknown[]]>([
    ['two roots', [box({ id: 'a' }), box({ id: 'a' })]],
    ['a parent and its child', [{ ...group(box({ id: 'a' })), id: 'a' }]],
    ['ID "__proto__" twice', [box({ id: '__proto__' }), box({ id: '__proto__' })]],
    ['a boolean, before its operation is checked', [box({ id: 'a' }), { type: 'boolean', id: 'a' }]],
  ])('refuses the same valid ID on %s', (_, nodes) => {
    expect(refusal({ nodes })).toBe('Part IDs must be unique');
  });
});

describe('node fields', () => {
  it.each<[string, Json, Partial<SceneNode>]>([
    ['flags that are exactly true', { hidden: true, locked: true }, { hidden: true, locked: true }],
    ['flags that are merely truthy', { hidden: 'true', locked: 1 }, { hidden: false, locked: false }],
    ['a long name, cut to 80 code units', { name: 'n'.repeat(81) }, { name: 'n'.repeat(80) }],
    ['an empty name', { name: '' }, { name: '' }],
  ])('normalises %s', (_, fields, expected) => {
    expect(onlyNode(box(fields))).toMatchObject(expected);
  });

  it('leaves out a name that is not a string, and operation and assetId on other types', () => {
    const node = onlyNode(box({ name: 5, operation: 'union', assetId }), { version: 3 });
    expect(Object.keys(node)).toEqual(['id', 'hidden', 'locked', 'type', 'params', 'position', 'rotation', 'scale', 'material']);
  });

  it.each<[string, Json, string]>([
    ['a capitalised type', { type: 'Box' }, 'box'],
    ['children without a type', { children: [box()] }, 'group'],
    ['a null type with children', { type: null, children: [box()] }, 'group'],
    ['a one-entry list as type', { type: ['SPHERE'] }, 'sphere'],
  ])('reads the type from %s', (_, node, type) => {
    expect(onlyNode(node).type).toBe(type);
  });

  it.each<[string, unknown, string]>([
    ['a node with neither type nor children', {}, 'Unknown shape "" at nodes[0]'],
    ['children that are not a list', { children: {} }, 'Unknown shape "" at nodes[0]'],
    ['an unknown type', { type: 'Pyramid' }, 'Unknown shape "pyramid" at nodes[0]'],
    ['an inherited property name', { type: 'constructor' }, 'Unknown shape "constructor" at nodes[0]'],
    ['a "__proto__" type', { type: '__proto__' }, 'Unknown shape "__proto__" at nodes[0]'],
    ['a number', { type: 7 }, 'Unknown shape "7" at nodes[0]'],
    ['an object', { type: {} }, 'Unknown shape "[object object]" at nodes[0]'],
    ['an object that cannot become text', { type: { toString: 1 } }, 'Unknown shape "[object object]" at nodes[0]'],
    ['a type only inherited', Object.create({ type: 'box' }), 'Unknown shape "" at nodes[0]'],
    ['null', null, 'Invalid part at nodes[0]'],
    ['a list', [box()], 'Invalid part at nodes[0]'],
    ['a string', 'box', 'Invalid part at nodes[0]'],
  ])('refuses %s', (_, node, message) => {
    expect(refusal([node])).toBe(message);
  });

  it('labels nested parts by their path', () => {
    const input = [box(), box(), group(box(), group(box(), { type: 'wedge' }))];
    expect(refusal(input)).toBe('Unknown shape "wedge" at nodes[2].children[1].children[1]');
    expect(refusal([group(box(), 3)])).toBe('Invalid part at nodes[0].children[1]');
  });

  it('reads own properties only', () => {
    const parsed = JSON.parse('{"type":"box","__proto__":{"hidden":true},"params":{"__proto__":{"width":2}}}');
    const node = onlyNode(parsed);
    expect(node.hidden).toBe(false);
    expect(node.params).toEqual({});
    expect(onlyNode(box({ params: [1, 2, 3] })).params).toEqual({});
    expect(onlyNode(box({ material: Object.create({ color: '#fff' }) })).material).toEqual(defaultMaterial);
  });
});

describe('transforms', () => {
  it.each<[string, unknown, Json, Json]>([
    ['positions clamped to ±1000', 2, { position: [5000, -5000, 3] }, { position: [1000, -1000, 3] }],
    ['rotations reduced with the input sign', 2, { rotation: [720, -30, 370] }, { rotation: [0, -30, 10] }],
    ['rotations 450, -450, -360', 2, { rotation: [450, -450, -360] }, { rotation: [90, -90, 0] }],
    ['scale keeping the sign from version 2', 2, { scale: [-2, 20, 0] }, { scale: [-2, 10, 0.001] }],
    ['scale keeping the sign in version 3', 3, { scale: [-20, -0.0001, -0] }, { scale: [-10, -0.001, 0.001] }],
    ['scale clamped as a value without version', undefined, { scale: [-2, 20, 0] }, { scale: [0.001, 10, 0.001] }],
    ['scale clamped as a value in version 1', 1, { scale: [-2, 0.5, 11] }, { scale: [0.001, 0.5, 10] }],
    ['lists of two fall back whole', 2, { position: [1, 2], scale: [2, 2] }, { position: [0, 0, 0], scale: [1, 1, 1] }],
    ['lists of four fall back whole', 2, { rotation: [1, 2, 3, 4] }, { rotation: [0, 0, 0] }],
    ['non-lists fall back', 2, { position: { 0: 1, 1: 2, 2: 3 }, scale: 2 }, { position: [0, 0, 0], scale: [1, 1, 1] }],
    ['bad entries fall back one by one', 2, { position: ['1', null, 4], scale: [true, 3, 'x'] }, { position: [0, 0, 4], scale: [1, 3, 1] }],
    ['non-finite entries fall back', 2, { rotation: [Infinity, NaN, 45] }, { rotation: [0, 0, 45] }],
  ])('%s', (_, version, fields, expected) => {
    expect(onlyNode(box(fields), { version })).toMatchObject(expected);
  });

  it('writes no negative zero', () => {
    const node = onlyNode(box({ position: [-0, 0, 0], rotation: [-360, -720, -0] }));
    expect(Object.is(node.position[0], 0)).toBe(true);
    expect(node.rotation.every((angle) => Object.is(angle, 0))).toBe(true);
  });
});

describe('params', () => {
  it.each<[string, unknown, Json]>([
    [
      'clamps numbers and drops other values and unknown keys',
      { width: -3, segments: 7.4, radius: '2', color: 'red' },
      { width: 0, segments: 8 },
    ],
    ['clamps to 100', { height: 250, tube: 100.5, bevel: 0 }, { height: 100, tube: 100, bevel: 0 }],
    ['rounds segments after clamping', { segments: 32.5 }, { segments: 33 }],
    ['clamps segments to 64', { segments: 1000 }, { segments: 64 }],
    ['drops booleans, objects, lists and null', { width: true, height: {}, depth: [1], radius: null }, {}],
    ['drops a points value that is not a list', { points: 5, width: 1 }, { width: 1 }],
    ['keeps keys the type does not use', { radiusTop: 1, radiusBottom: 2, length: 3 }, { radiusTop: 1, radiusBottom: 2, length: 3 }],
    ['gives an empty object for a non-object', 'wide', {}],
  ])('%s', (_, params, expected) => {
    expect(onlyNode(box({ params })).params).toEqual(expected);
  });

  it('copies a profile as pairs', () => {
    expect(onlyNode(extrude([[0, 0], [100, -100], [-1.5, 2]])).params.points).toEqual([
      [0, 0],
      [100, -100],
      [-1.5, 2],
    ]);
    expect(onlyNode(box({ params: { points: [] } })).params).toEqual({ points: [] });
  });

  it.each<[string, unknown, string]>([
    ['a coordinate above 100', [[0, 101]], 'Invalid profile at nodes[0]'],
    ['a coordinate below -100', [[-100.01, 0]], 'Invalid profile at nodes[0]'],
    ['a point of one entry', [[0]], 'Invalid profile at nodes[0]'],
    ['a point of three entries', [[0, 1, 2]], 'Invalid profile at nodes[0]'],
    ['a text coordinate', [[0, '1']], 'Invalid profile at nodes[0]'],
    ['a non-finite coordinate', [[0, Infinity]], 'Invalid profile at nodes[0]'],
    ['a point that is an object', [{ x: 0, y: 1 }], 'Invalid profile at nodes[0]'],
    ['129 points', repeat(129, (i) => [0, i / 10]), 'Profiles may contain at most 128 points'],
  ])('refuses a profile with %s, even on a box', (_, points, message) => {
    expect(refusal([box({ params: { points } })])).toBe(message);
  });

  it('accepts 128 points', () => {
    expect(onlyNode(extrude(repeat(128, (i) => [Math.cos(i), Math.sin(i)]))).params.points).toHaveLength(128);
  });

  it.each<[string, Json, string]>([
    ['an extrude without points', { type: 'extrude' }, 'extrude needs a valid points profile'],
    ['an extrude of two points', extrude([[0, 0], [1, 0]]), 'extrude needs a valid points profile'],
    ['an extrude with points as text', extrude('0,0 1,0 1,1'), 'extrude needs a valid points profile'],
    ['a lathe of one point', lathe([[1, 0]]), 'lathe needs a valid points profile'],
    ['a lathe on the axis only', lathe([[0, 0], [0, 1]]), 'Lathe profile needs nonnegative radii and a nonzero radius'],
    ['a lathe with a negative radius', lathe([[1, 0], [-0.5, 1]]), 'Lathe profile needs nonnegative radii and a nonzero radius'],
  ])('refuses %s', (_, node, message) => {
    expect(refusal([node])).toBe(message);
  });

  it('accepts a lathe of two points off the axis', () => {
    expect(onlyNode(lathe([[0, 0], [1, 1]])).params.points).toEqual([[0, 0], [1, 1]]);
  });
});

describe('materials', () => {
  it.each<[string, Json, Json]>([
    [
      'an invalid glow and an out-of-range opacity',
      { material: { color: 'abc', opacity: 3, emissive: 'nope' } },
      { color: '#abc', metalness: 0.1, roughness: 0.6, opacity: 1, emissive: '#000000' },
    ],
    [
      'six digits in any case and clamped factors',
      { material: { color: 'AbCdEf', metalness: -1, roughness: 2, emissive: '#0f0' } },
      { color: '#AbCdEf', metalness: 0, roughness: 1, opacity: 1, emissive: '#0f0' },
    ],
    ['the node colour as fallback', { color: '#00ff00' }, { ...defaultMaterial, color: '#00ff00' }],
    ['the node colour behind a null one', { color: '123', material: { color: null } }, { ...defaultMaterial, color: '#123' }],
    ['no fallback behind an invalid colour', { color: '#00ff00', material: { color: 5 } }, defaultMaterial],
    ['colour names refused', { material: { color: 'red' } }, defaultMaterial],
    ['four digits refused', { material: { color: '#abcd' } }, defaultMaterial],
    ['two hashes refused', { material: { color: '##abc' } }, defaultMaterial],
    ['text factors refused', { material: { metalness: '1', roughness: null, opacity: '0' } }, defaultMaterial],
    ['an empty glow left out', { material: { emissive: '' } }, defaultMaterial],
    ['a false glow left out', { material: { emissive: false } }, defaultMaterial],
    ['a material that is not an object', { material: 'red' }, defaultMaterial],
  ])('normalises %s', (_, fields, expected) => {
    const material = onlyNode(box(fields)).material;
    expect(material).toEqual(expected);
  });

  it('gives groups and booleans a complete material', () => {
    const doc = normalizeScene([group(boolean(box(), box()))]);
    expect(doc.nodes[0]?.material).toEqual(defaultMaterial);
    expect(doc.nodes[0]?.children?.[0]?.material).toEqual(defaultMaterial);
  });

  const mesh = (fields: Json = {}): Json => ({ type: 'mesh', assetId, ...fields });

  it.each<[string, Json, Json | undefined]>([
    ['no material', mesh({ color: '#ff0000' }), undefined],
    ['a material that is not an object', mesh({ material: 'red' }), undefined],
    ['only a red colour', mesh({ material: { color: '#ff0000' } }), { color: '#ff0000' }],
    ['an empty material', mesh({ material: {} }), {}],
    [
      'given fields, normalised, without the node colour',
      mesh({ color: '#00ff00', material: { opacity: 2, metalness: 'shiny', roughness: null, emissive: 'fff' } }),
      { metalness: 0.1, opacity: 1, emissive: '#fff' },
    ],
    ['an empty glow', mesh({ material: { emissive: '', color: 'nope' } }), { color: '#b0b4bb' }],
  ])('keeps on a mesh node only the material fields given: %s', (_, node, expected) => {
    const result = onlyNode(node, { version: 3 });
    expect(result.material).toEqual(expected);
    expect(Object.hasOwn(result, 'material')).toBe(expected !== undefined);
  });

  it.each<[string, unknown, Json]>([
    ['a version-2 input', 2, mesh()],
    ['an input without version', undefined, mesh()],
    ['a missing asset ID', 3, { type: 'mesh' }],
    ['an upper-case asset ID', 3, mesh({ assetId: assetId.toUpperCase() })],
    ['an asset ID of 63 characters', 3, mesh({ assetId: assetId.slice(1) })],
  ])('refuses a mesh node in %s', (_, version, node) => {
    expect(refusal({ version, nodes: [node] })).toBe(
      'Imported mesh references require scene format 3 and a valid asset ID.',
    );
  });
});

describe('structure', () => {
  it('keeps a boolean and its two operands in order', () => {
    const node = onlyNode(boolean(box({ id: 'base' }), lathe(closedLathe), { operation: 'union' }));
    expect(node.operation).toBe('union');
    expect(node.children?.map((child) => child.type)).toEqual(['box', 'lathe']);
    expect(node.children?.[0]?.id).toBe('base');
  });

  it('accepts a boolean as operand of another boolean', () => {
    expect(onlyNode(boolean(boolean(box(), box()), { type: 'sphere' })).children?.[0]?.type).toBe('boolean');
  });

  it.each<[string, unknown, string]>([
    ['a box with children', box({ children: [box()] }), 'Only groups and booleans may have children'],
    ['a box with an empty children list', box({ children: [] }), 'Only groups and booleans may have children'],
    ['a group without children', { type: 'group' }, 'Groups must contain parts'],
    ['a group with an empty list', group(), 'Groups must contain parts'],
    ['a group whose children are not a list', { type: 'group', children: { 0: box() } }, 'Groups must contain parts'],
    ['a boolean without operation', boolean(box(), box(), { operation: undefined }), 'Boolean operation must be union, subtract, or intersect'],
    ['a capitalised operation', boolean(box(), box(), { operation: 'Union' }), 'Boolean operation must be union, subtract, or intersect'],
    ['one operand', { type: 'boolean', operation: 'union', children: [box()] }, 'Boolean operations require exactly two solids'],
    ['three operands', { type: 'boolean', operation: 'union', children: [box(), box(), box()] }, 'Boolean operations require exactly two solids'],
    ['no operand list', { type: 'boolean', operation: 'union' }, 'Boolean operations require exactly two solids'],
    ['a plane operand', boolean(box(), { type: 'plane' }), 'Boolean operands must be closed solids; close lathe profiles on the axis'],
    ['a group operand', boolean(group(box()), box()), 'Boolean operands must be closed solids; close lathe profiles on the axis'],
    ['a lathe open at its end', boolean(box(), lathe([[0, 0], [1, 1]])), 'Boolean operands must be closed solids; close lathe profiles on the axis'],
    ['a lathe open at its start', boolean(box(), lathe([[1, 0], [0, 1]])), 'Boolean operands must be closed solids; close lathe profiles on the axis'],
    ['an invalid operand before the closed-solid check', boolean({ type: 'plane' }, { type: 'wedge' }), 'Unknown shape "wedge" at nodes[0].children[1]'],
  ])('refuses %s', (_, node, message) => {
    expect(refusal([node])).toBe(message);
  });

  it('refuses a mesh operand', () => {
    const input = { version: 3, nodes: [boolean(box(), { type: 'mesh', assetId })] };
    expect(refusal(input)).toBe('Boolean operands must be closed solids; close lathe profiles on the axis');
  });

  it('refuses a mesh node with children', () => {
    const input = { version: 3, nodes: [{ type: 'mesh', assetId, children: [box()] }] };
    expect(refusal(input)).toBe('Only groups and booleans may have children');
  });
});

describe('limits', () => {
  it('allows depth 12 and refuses depth 13', () => {
    expect(countNodes(normalizeScene([nested(12)]).nodes)).toBe(13);
    expect(refusal([nested(13)])).toBe('Groups are nested too deeply (max 12)');
  });

  it('allows 200 boxes (complexity 600,000) and refuses 201', () => {
    expect(normalizeScene(repeat(200, () => box())).nodes).toHaveLength(200);
    expect(refusal(repeat(201, () => box()))).toBe('Scene is too complex; simplify its parts or profiles');
  });

  it.each<[string, Json, boolean]>([
    ['an extrude of 93 points (2,976)', extrude(repeat(93, (i) => [Math.cos(i), Math.sin(i)])), true],
    ['an extrude of 94 points (3,008)', extrude(repeat(94, (i) => [Math.cos(i), Math.sin(i)])), false],
    ['a lathe of 23 points (2,944)', lathe(repeat(23, (i) => [1, i])), true],
    ['a lathe of 24 points (3,072)', lathe(repeat(24, (i) => [1, i])), false],
    ['groups (no cost)', group(group(box())), true],
    ['a boolean (3,000 plus its operands)', boolean(box(), box()), false],
  ])('charges 199 boxes and %s against the budget', (_, node, fits) => {
    const input = [...repeat(199, () => box()), node];
    if (fits) expect(normalizeScene(input).nodes).toHaveLength(200);
    else expect(refusal(input)).toBe('Scene is too complex; simplify its parts or profiles');
  });

  it('accepts 300 nodes and refuses the 301st before looking at it', () => {
    const groups = repeat(100, () => group(box(), box()));
    expect(countNodes(normalizeScene(groups).nodes)).toBe(300);
    expect(refusal([...groups, group(box(), box())])).toBe('Too many nodes (max 300)');
    expect(refusal([...groups, null])).toBe('Too many nodes (max 300)');
  });

  it('allows 16 booleans and refuses the 17th before its params', () => {
    const booleans = repeat(16, () => boolean(box(), box()));
    expect(normalizeScene(booleans).nodes).toHaveLength(16);
    const seventeenth = { ...boolean(box(), box()), params: { points: [[0, 500]] } };
    expect(refusal([...booleans, seventeenth])).toBe('Too many boolean operations (max 16)');
  });

  it('counts boolean operands towards the node limit', () => {
    const input = [boolean(box(), box()), ...repeat(99, () => group(group(box())))];
    expect(countNodes(normalizeScene(input).nodes)).toBe(300);
    expect(refusal([...input, box()])).toBe('Too many nodes (max 300)');
  });
});

describe('round trip and ownership', () => {
  const rich = {
    version: 3,
    name: 'Lamp',
    nodes: [
      {
        id: 'base',
        type: 'group',
        name: 'Base',
        position: [0, 1, 2],
        rotation: [-450, 30, 0],
        scale: [-1, 2, 0.5],
        children: [
          { id: 'foot', type: 'Cylinder', params: { radiusTop: 0.2, radiusBottom: 0.3, height: 1 }, locked: true },
          boolean({ type: 'sphere', params: { radius: 1 } }, lathe(closedLathe), { id: 'cut' }),
        ],
      },
      { type: 'mesh', assetId, hidden: true, material: { roughness: 0.3, emissive: '#111' } },
      extrude([[0, 0], [1, 0], [0, 1]]),
      { type: 'torus', color: 'fff', material: { metalness: 0.9, emissive: 'nope' } },
    ],
  };

  it('gives the same document, IDs and JSON text when normalised again', () => {
    const first = normalizeScene(rich);
    const second = normalizeScene(first);
    expect(JSON.stringify(second)).toBe(JSON.stringify(first));
    expect(second).toEqual(first);
    expect(normalizeScene(JSON.parse(JSON.stringify(first)))).toEqual(first);
  });

  it('does not change its input and shares no object with it', () => {
    const input = deepFreeze(structuredClone(rich));
    const result = normalizeScene(input);
    expect(input).toEqual(rich);
    const inputObjects = reachableObjects(input);
    expect([...reachableObjects(result)].filter((object) => inputObjects.has(object))).toEqual([]);

    const again = normalizeScene(result);
    const resultObjects = reachableObjects(result);
    expect([...reachableObjects(again)].filter((object) => resultObjects.has(object))).toEqual([]);
  });
});

describe('countNodes', () => {
  it('counts every node, group children and boolean operands alike', () => {
    const doc = normalizeScene([box(), group(box(), group(box())), boolean(box(), boolean(box(), box()))]);
    expect(countNodes(doc.nodes)).toBe(10);
    expect(countNodes([])).toBe(0);
  });
});

describe('ShapeGuide', () => {
  it('describes the twelve node types in prompt order, and its keys are the accepted types', () => {
    expect(Object.keys(ShapeGuide)).toEqual([
      'mesh',
      'box',
      'sphere',
      'cylinder',
      'cone',
      'torus',
      'capsule',
      'plane',
      'extrude',
      'lathe',
      'group',
      'boolean',
    ]);
    expect([...validNodeTypes]).toEqual([...nodeTypes]);
    expect(Object.values(ShapeGuide).every((text) => text.length > 0 && !text.includes('\n'))).toBe(true);
  });
});
