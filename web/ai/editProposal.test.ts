import { describe, expect, it } from 'vitest';
import { buildSceneIndex } from '../scene/addressing';
import { aiFlagsMessage, lockedPlacementMessage, type SceneOperation } from '../scene/operations';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument, SceneNode } from '../scene/types';
import { editMessages as m } from './editMessages';
import {
  applyReviewedProposal,
  expandScope,
  validateEditProposal,
  validateEditProposalText,
  type EditOptions,
} from './editProposal';

type Json = Record<string, unknown>;

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

const assetId = 'ab'.repeat(32);
const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/**
 * Every kind of part a check meets; IDs include names of Object.prototype members.
 * "base" is a locked group, "pin" a locked part without a name, "holder" an
 * unlocked group around a locked part, "oval" an elliptical cylinder.
 */
const model: SceneDocument = deepFreeze(
  normalizeScene({
    version: 3,
    name: 'Rig',
    nodes: [
      {
        id: '__proto__',
        type: 'group',
        name: 'Frame',
        position: [1, 0, 0],
        children: [
          { id: 'constructor', type: 'box', name: 'Lid', position: [0, 1, 0] },
          { id: 'toString', type: 'cylinder', name: 'Peg', params: { radius: 0.01, height: 0.1 }, position: [0.5, 0, 0] },
        ],
      },
      { id: 'base', type: 'group', name: 'Base', locked: true, children: [{ id: 'plate', type: 'box', name: 'Plate' }] },
      {
        id: 'cut',
        type: 'boolean',
        operation: 'subtract',
        children: [
          { id: 'block', type: 'box' },
          { id: 'hole', type: 'cylinder', name: 'bolt hole', params: { radius: 0.1, height: 2 } },
        ],
      },
      { id: 'tapered', type: 'cylinder', params: { radiusTop: 0.1, radiusBottom: 0.2, height: 1 } },
      { id: 'pin', type: 'box', locked: true },
      {
        id: 'holder',
        type: 'group',
        name: 'Holder',
        children: [
          { id: 'kept', type: 'box', name: 'Kept', locked: true },
          { id: 'loose', type: 'box', name: 'Loose', position: [0.3, 0, 0] },
        ],
      },
      { id: 'scan', type: 'mesh', assetId, name: 'Scan' },
      { id: 'profile', type: 'lathe', params: { points: [[0, 0], [0.2, 0.5], [0, 1]] } },
      { id: 'oval', type: 'cylinder', scale: [2, 1, 1] },
    ],
  }),
);
const roots = model.nodes.map((node) => node.id);
const whole: EditOptions = { scopeIds: roots, preservePlacement: false, allowStructure: true };

const proposal = (...operations: unknown[]): Json => ({ version: 1, operations });
const update = (id: unknown, changes: unknown): Json => ({ op: 'update', id, changes });
const diameter = (ids: unknown, millimeters: unknown = 6): Json => ({ op: 'diameter', ids, millimeters });
const remove = (id: unknown): Json => ({ op: 'delete', id });
const add = (parentId: unknown, node: unknown): Json => ({ op: 'add', parentId, node });
const repeat = <T>(count: number, make: (i: number) => T): T[] => Array.from({ length: count }, (_, i) => make(i));

function refusal(value: unknown, options: Partial<EditOptions> = {}, doc: SceneDocument = model): string {
  try {
    validateEditProposal(doc, value, { ...whole, ...options });
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('the proposal was accepted');
}

function part(doc: SceneDocument, id: string): SceneNode {
  const entry = buildSceneIndex(doc).get(id);
  if (!entry) throw new Error(`no part ${id}`);
  return entry.node;
}

describe('validateEditProposal refusals, in the order the check meets them', () => {
  it.each<[string, unknown, Partial<EditOptions>, string]>([
    ['a proposal that is null', null, {}, m.notObject],
    ['a proposal that is a list', [update('constructor', { name: 'x' })], {}, m.notObject],
    ['a third key beside the operations', { ...proposal(update('constructor', { name: 'x' })), note: 'why' }, {}, m.unsupportedField],
    ['a replacement scene', { version: 2, nodes: [] }, {}, m.unsupportedField],
    ['a "__proto__" key in the proposal', JSON.parse('{"version":1,"operations":[],"__proto__":{}}'), {}, m.unsupportedField],
    ['version 2', { version: 2, operations: [remove('constructor')] }, {}, m.versionOrCount],
    ['an empty operation list', proposal(), {}, m.versionOrCount],
    ['301 operations', proposal(...repeat(301, () => update('constructor', { name: 'x' }))), {}, m.versionOrCount],
    ['operations that are no list', { version: 1, operations: {} }, {}, m.versionOrCount],
    ['an empty scope', proposal(remove('constructor')), { scopeIds: [] }, m.noScope],
    ['a scope naming a missing part', proposal(remove('constructor')), { scopeIds: ['constructor', 'gone'] }, m.noScope],
    ['601 expanded operations', proposal(...repeat(201, () => diameter(['toString', 'hole']))), {}, m.tooManyOperations],
    ['the 601st count before its own shape', proposal(...repeat(200, () => diameter(['toString', 'hole'])), null), {}, m.tooManyOperations],
    ['an operation that is not an object', proposal('delete everything'), {}, m.notObject],
    ['an update with an extra key', proposal({ ...update('constructor', { name: 'x' }), why: 'because' }), {}, m.unsupportedField],
    ['an update of a missing part', proposal(update('gone', { name: 'x' })), {}, m.outsideScope],
    ['an update of an inherited member name', proposal(update('hasOwnProperty', { name: 'x' })), {}, m.outsideScope],
    ['an update without an id', proposal({ op: 'update', changes: { name: 'x' } }), {}, m.outsideScope],
    ['an update with a numeric id', proposal(update(7, { name: 'x' })), {}, m.outsideScope],
    ['an update outside the scope', proposal(update('constructor', { name: 'x' })), { scopeIds: ['cut'] }, m.outsideScope],
    ['an update of a part under a locked group', proposal(update('plate', { name: 'x' })), {}, 'Locked part cannot change: Plate'],
    ['an update of a locked part without a name', proposal(update('pin', { name: 'x' })), {}, 'Locked part cannot change: pin'],
    ['an update after its group was deleted', proposal(remove('__proto__'), update('constructor', { name: 'x' })), {}, m.alreadyRemoved],
    ['an update without changes', proposal({ op: 'update', id: 'constructor' }), {}, m.notObject],
    ['empty changes', proposal(update('constructor', {})), {}, m.emptyUpdate],
    ['a change of locked', proposal(update('constructor', { locked: true })), {}, m.unsupportedField],
    ['a change of hidden', proposal(update('constructor', { hidden: true })), {}, m.unsupportedField],
    ['a change of the id', proposal(update('constructor', { id: 'other' })), {}, m.unsupportedField],
    ['a "__proto__" key in changes', JSON.parse('{"version":1,"operations":[{"op":"update","id":"constructor","changes":{"__proto__":{"name":"x"}}}]}'), {}, m.unsupportedField],
    ['a blank name', proposal(update('constructor', { name: '   ' })), {}, m.badName],
    ['a name of 81 characters', proposal(update('constructor', { name: 'n'.repeat(81) })), {}, m.badName],
    ['a name that is no text', proposal(update('constructor', { name: 5 })), {}, m.badName],
    ['a position of two numbers', proposal(update('constructor', { position: [1, 2] })), {}, m.transformShape],
    ['a rotation holding text', proposal(update('constructor', { rotation: [0, '90', 0] })), {}, m.transformShape],
    ['a scale holding infinity', proposal(update('constructor', { scale: [1, Infinity, 1] })), {}, m.transformShape],
    ['a position beyond 1000 m', proposal(update('constructor', { position: [1000.5, 0, 0] })), {}, m.transformRange],
    ['a full turn', proposal(update('constructor', { rotation: [0, -360, 0] })), {}, m.transformRange],
    ['a scale below 0.001', proposal(update('constructor', { scale: [1, -0.0005, 1] })), {}, m.transformRange],
    ['a scale above 10', proposal(update('constructor', { scale: [10.5, 1, 1] })), {}, m.transformRange],
    ['params that are no object', proposal(update('constructor', { params: [1] })), {}, m.unsupportedField],
    ['a parameter the shape does not use', proposal(update('constructor', { params: { radius: 1 } })), {}, m.unsupportedField],
    ['a parameter on an imported mesh', proposal(update('scan', { params: { width: 1 } })), {}, m.unsupportedField],
    ['a parameter on a group', proposal(update('holder', { params: { width: 1 } })), {}, m.unsupportedField],
    ['a "__proto__" parameter', JSON.parse('{"version":1,"operations":[{"op":"update","id":"constructor","changes":{"params":{"__proto__":1}}}]}'), {}, m.unsupportedField],
    ['a radius over explicit top and bottom radii', proposal(update('tapered', { params: { radius: 0.3 } })), {}, m.explicitRadii],
    ['a radius with only the top radius', proposal(update('tapered', { params: { radius: 0.3, radiusTop: 0.3 } })), {}, m.explicitRadii],
    ['a profile point of one number', proposal(update('profile', { params: { points: [[0, 0], [1]] } })), {}, m.badProfile],
    ['a profile coordinate beyond 100', proposal(update('profile', { params: { points: [[0, 0], [101, 1]] } })), {}, m.badProfile],
    ['129 profile points', proposal(update('profile', { params: { points: repeat(129, (i) => [0.1, i / 200]) } })), {}, m.badProfile],
    ['a zero width', proposal(update('constructor', { params: { width: 0 } })), {}, m.badDimension],
    ['a width above 100', proposal(update('constructor', { params: { width: 100.5 } })), {}, m.badDimension],
    ['a width given as text', proposal(update('constructor', { params: { width: '2' } })), {}, m.badDimension],
    ['7 segments', proposal(update('profile', { params: { segments: 7 } })), {}, m.badDimension],
    ['fractional segments', proposal(update('profile', { params: { segments: 8.5 } })), {}, m.badDimension],
    ['a three-digit colour', proposal(update('constructor', { material: { color: '#abc' } })), {}, m.badMaterial],
    ['a colour word', proposal(update('constructor', { material: { emissive: 'red' } })), {}, m.badMaterial],
    ['a metalness above 1', proposal(update('constructor', { material: { metalness: 1.5 } })), {}, m.badMaterial],
    ['an unknown material key', proposal(update('constructor', { material: { shininess: 1 } })), {}, m.badMaterial],
    ['a "__proto__" material key', JSON.parse('{"version":1,"operations":[{"op":"update","id":"constructor","changes":{"material":{"__proto__":{}}}}]}'), {}, m.badMaterial],
    ['a diameter with an extra key', proposal({ ...diameter(['hole']), unit: 'mm' }), {}, m.unsupportedField],
    ['a diameter without a list of ids', proposal(diameter('hole')), {}, m.diameterNeedsList],
    ['a diameter of a locked cylinder', proposal(diameter(['hole', 'plate'])), {}, 'Locked part cannot change: Plate'],
    ['a diameter without ids', proposal(diameter([])), {}, m.badDiameter],
    ['a zero diameter', proposal(diameter(['hole'], 0)), {}, m.badDiameter],
    ['a diameter above 100,000 mm', proposal(diameter(['hole'], 100_001)), {}, m.badDiameter],
    ['a diameter given as text', proposal(diameter(['hole'], '6')), {}, m.badDiameter],
    ['a diameter naming a cylinder twice', proposal(diameter(['hole', 'hole'])), {}, m.badDiameter],
    ['a diameter of a box', proposal(diameter(['hole', 'block'])), {}, m.notCylinder],
    ['a diameter of a cylinder deleted earlier', proposal(remove('cut'), diameter(['hole'])), {}, m.notCylinder],
    ['a diameter of an elliptical cylinder', proposal(diameter(['oval'])), {}, m.skewedCylinder],
    ['a delete with an extra key', proposal({ ...remove('constructor'), cascade: true }), {}, m.unsupportedField],
    ['a delete outside the scope', proposal(remove('constructor')), { scopeIds: ['cut'] }, m.outsideScope],
    ['a delete without structural permission', proposal(remove('constructor')), { allowStructure: false }, m.structureOff],
    ['an add without structural permission', proposal(add(null, { type: 'box' })), { allowStructure: false }, m.structureOff],
    ['a new root without whole-model scope', proposal(add(null, { type: 'box' })), { scopeIds: roots.slice(1) }, m.rootNeedsWholeModel],
    ['a scope of descendants only for a new root', proposal(add(null, { type: 'box' })), { scopeIds: ['constructor'] }, m.rootNeedsWholeModel],
    ['an add without a parentId', proposal({ op: 'add', node: { type: 'box' } }), {}, m.outsideScope],
    ['an add into a locked group', proposal(add('base', { type: 'box' })), {}, 'Locked part cannot change: Base'],
    ['an add under a box', proposal(add('constructor', { type: 'box' })), {}, m.badParent],
    ['an add into a group deleted earlier', proposal(remove('holder'), add('holder', { type: 'box' })), {}, m.badParent],
    ['an add of 301 parts', proposal(add('holder', { type: 'group', children: repeat(300, () => ({ type: 'box' })) })), {}, m.tooManyNewParts],
    ['a new part that is no object', proposal(add('holder', 'box')), {}, m.notObject],
    ['a new part with an id', proposal(add('holder', { type: 'box', id: 'mine' })), {}, m.unsupportedField],
    ['a new part with a lock', proposal(add('holder', { type: 'box', locked: false })), {}, m.unsupportedField],
    ['a new part with an asset', proposal(add('holder', { type: 'box', assetId })), {}, m.unsupportedField],
    ['a new imported mesh', proposal(add('holder', { type: 'mesh' })), {}, m.badNewPart],
    ['a new part of an upper-case type', proposal(add('holder', { type: 'Box' })), {}, m.badNewPart],
    ['a new part of an unknown type', proposal(add('holder', { type: 'teapot' })), {}, m.badNewPart],
    ['a new subtree 13 levels deep', proposal(add('holder', repeat(13, () => 0).reduce<Json>((inner) => ({ type: 'group', children: [inner] }), { type: 'box' }))), {}, m.badNewPart],
    ['a new part with a bad name', proposal(add('holder', { type: 'box', name: '' })), {}, m.badName],
    ['an operation on a new box', proposal(add('holder', { type: 'box', operation: 'union' })), {}, m.badBooleanOperation],
    ['a new Boolean with an unknown operation', proposal(add('holder', { type: 'boolean', operation: 'xor', children: [{ type: 'box' }, { type: 'box' }] })), {}, m.badBooleanOperation],
    ['children on a new box', proposal(add('holder', { type: 'box', children: [] })), {}, m.badNewHierarchy],
    ['children that are no list', proposal(add('holder', { type: 'group', children: { type: 'box' } })), {}, m.badNewHierarchy],
    ['301 children in one new part', proposal(add(null, { type: 'group', children: repeat(301, () => ({ type: 'box' })) })), {}, m.badNewHierarchy],
    ['an unknown op', proposal({ op: 'rename', id: 'constructor' }), {}, m.unsupportedOperation],
    ['an operation without op', proposal({ id: 'constructor' }), {}, m.unsupportedOperation],
    ['a move with Preserve placement', proposal(update('constructor', { position: [0, 2, 0] })), { preservePlacement: true }, m.placementChanged],
    ['an equal value', proposal(update('constructor', { position: [0, 1, 0], name: 'Lid' })), {}, m.noChanges],
  ])('refuses %s', (_label, value, options, message) => {
    expect(refusal(value, options)).toBe(message);
  });

  it.each<[string, unknown, Partial<EditOptions>, string]>([
    ['an extra key before the version', { version: 2, operations: [], extra: 1 }, {}, m.unsupportedField],
    ['the version before the scope', { version: 2, operations: [] }, { scopeIds: [] }, m.versionOrCount],
    ['the target before the changes', proposal(update('pin', {})), {}, 'Locked part cannot change: pin'],
    ['the keys before the target', proposal({ ...update('pin', {}), extra: 1 }), {}, m.unsupportedField],
    ['the name before the transforms', proposal(update('constructor', { scale: [0, 0, 0], name: '' })), {}, m.badName],
    ['the transforms before the parameters', proposal(update('constructor', { params: { width: 0 }, position: [2000, 0, 0] })), {}, m.transformRange],
    ['the parameters before the material', proposal(update('constructor', { material: { color: 'x' }, params: { width: 0 } })), {}, m.badDimension],
    ['the delete target before the permission', proposal(remove('pin')), { allowStructure: false }, 'Locked part cannot change: pin'],
    ['the add permission before the parent', proposal(add('constructor', { type: 'box' })), { allowStructure: false }, m.structureOff],
    ['the diameter targets before its value', proposal(diameter(['gone'], -1)), {}, m.outsideScope],
    ['operations in list order', proposal(update('constructor', { name: '' }), update('gone', {})), {}, m.badName],
  ])('meets %s', (_label, value, options, message) => {
    expect(refusal(value, options)).toBe(message);
  });

  it.each<[string, unknown, string]>([
    ['a move of a group around a locked part', proposal(update('holder', { position: [0, 1, 0] })), lockedPlacementMessage],
    ['a delete of a group around a locked part', proposal(remove('holder')), 'Locked part cannot change: Kept'],
    ['a Boolean left with one operand', proposal(remove('block')), 'Boolean operations require exactly two solids'],
    ['a third operand', proposal(add('cut', { type: 'sphere' })), 'Boolean operations require exactly two solids'],
    ['an emptied group', proposal(remove('constructor'), remove('toString')), 'Groups must contain parts'],
    ['an extrusion of two points', proposal(add('holder', { type: 'extrude', params: { points: [[0, 0], [1, 0]] } })), 'extrude needs a valid points profile'],
  ])('passes on the applier’s and normaliser’s sentence for %s', (_label, value, message) => {
    expect(refusal(value)).toBe(message);
  });
});

describe('validateEditProposal results', () => {
  it('merges params and material over the part and changes nothing else', () => {
    const result = validateEditProposal(
      model,
      proposal(update('toString', { params: { height: 0.2 }, material: { color: '#FF0000' } })),
      whole,
    );
    expect(part(result.doc, 'toString')).toMatchObject({
      name: 'Peg',
      params: { radius: 0.01, height: 0.2 },
      material: { color: '#FF0000', metalness: 0.1, roughness: 0.6, opacity: 1 },
      position: [0.5, 0, 0],
    });
    expect(result.operations).toEqual([
      expect.objectContaining({ op: 'put', id: 'toString', children: [] }),
    ]);
    expect(JSON.stringify(result.doc.nodes.slice(1))).toBe(JSON.stringify(model.nodes.slice(1)));
  });

  it('updates an imported mesh’s transform, name and material only where asked', () => {
    const { doc } = validateEditProposal(
      model,
      proposal(update('scan', { name: 'Scan 2', scale: [-1, 1, 1], material: { roughness: 0.2 } })),
      whole,
    );
    expect(part(doc, 'scan')).toEqual({
      assetId,
      id: 'scan',
      hidden: false,
      locked: false,
      name: 'Scan 2',
      type: 'mesh',
      params: {},
      position: [0, 0, 0],
      rotation: [0, 0, 0],
      scale: [-1, 1, 1],
      material: { roughness: 0.2 },
    });
  });

  it.each<[string, Json]>([
    ['a radius on a cylinder that stores only its radius', update('toString', { params: { radius: 0.02 } })],
    ['all three radii on a tapered cylinder', update('tapered', { params: { radius: 0.3, radiusTop: 0, radiusBottom: 0.3 } })],
    ['the largest segment count', update('profile', { params: { segments: 64 } })],
    ['a name of 80 characters', update('constructor', { name: 'n'.repeat(80) })],
    ['limits at their edges', update('constructor', { position: [-1000, 0, 1000], rotation: [359.9, -359.9, 0], scale: [0.001, -10, 1] })],
  ])('accepts %s', (_label, operation) => {
    expect(validateEditProposal(model, proposal(operation), whole).operations).toHaveLength(1);
  });

  it('deletes a group with its subtree; deleting it again changes nothing', () => {
    const { doc, operations } = validateEditProposal(model, proposal(remove('__proto__'), remove('__proto__')), whole);
    const index = buildSceneIndex(doc);
    expect(['__proto__', 'constructor', 'toString'].some((id) => index.has(id))).toBe(false);
    expect(operations.filter((operation) => operation.op === 'remove')).toHaveLength(3);
  });

  it('adds a root and a nested subtree with fresh IDs and the normaliser’s defaults', () => {
    const { doc } = validateEditProposal(
      model,
      proposal(
        add(null, { type: 'sphere', name: 'Ball', params: { radius: 0.2 }, position: [0, 0.2, 0] }),
        add('holder', {
          type: 'group',
          name: 'Bolt',
          children: [{ type: 'boolean', operation: 'subtract', children: [{ type: 'box' }, { type: 'cylinder', params: { radius: 0.1 } }] }],
        }),
      ),
      whole,
    );
    const ball = doc.nodes.at(-1) as SceneNode;
    expect(ball).toMatchObject({ name: 'Ball', type: 'sphere', locked: false, hidden: false, params: { radius: 0.2 } });
    expect(ball.id).toMatch(uuidV4);
    const bolt = part(doc, 'holder').children?.at(-1) as SceneNode;
    expect(bolt.name).toBe('Bolt');
    expect(bolt.children?.[0]?.operation).toBe('subtract');
    expect(bolt.children?.[0]?.children?.map((child) => child.type)).toEqual(['box', 'cylinder']);
  });

  it('accepts exactly 600 expanded operations', () => {
    const operations = repeat(200, () => diameter(['toString', 'hole']));
    expect(validateEditProposal(model, proposal(...operations), whole).doc).toBeDefined();
  });

  it('reads a fenced reply and leaves the current document untouched', () => {
    const before = JSON.stringify(model);
    const reply = 'Sure:\n```json\n' + JSON.stringify(proposal(update('constructor', { name: 'Top' }))) + '\n```';
    expect(part(validateEditProposalText(model, reply, whole).doc, 'constructor').name).toBe('Top');
    expect(JSON.stringify(model)).toBe(before);
    expect(({} as Json).name).toBeUndefined();
  });
});

describe('diameter expansion', () => {
  const rig = (groupTransform: Json, cylinderTransform: Json = {}) =>
    normalizeScene({
      version: 2,
      nodes: [
        {
          id: 'g',
          type: 'group',
          ...groupTransform,
          children: [{ id: 'c', type: 'cylinder', params: { radiusTop: 0.5, radiusBottom: 0.7, height: 1 }, position: [0.1, 0.2, 0.3], ...cylinderTransform }],
        },
      ],
    });
  const options: EditOptions = { scopeIds: ['c'], preservePlacement: true, allowStructure: false };

  it.each<[string, Json, Json, number]>([
    ['an unscaled cylinder', {}, {}, 0.003],
    ['a cylinder in a group scaled by 2', { scale: [2, 2, 2] }, {}, 0.0015],
    ['a cylinder in a rotated, mirrored group', { rotation: [10, 30, 45], scale: [-2, 2, 2] }, {}, 0.0015],
    ['a cylinder stretched along its axis', {}, { scale: [0.5, 3, 0.5] }, 0.006],
  ])('gives %s a 6 mm world diameter without moving it', (_label, groupTransform, cylinderTransform, radius) => {
    const doc = rig(groupTransform, cylinderTransform);
    const result = validateEditProposal(doc, proposal(diameter(['c'])), options);
    const params = part(result.doc, 'c').params;
    expect(params.radius).toBeCloseTo(radius, 12);
    expect(params.radiusTop).toBe(params.radius);
    expect(params.radiusBottom).toBe(params.radius);
    expect(params.height).toBe(1);
  });

  it.each<[string, Json, Json]>([
    ['a cylinder scaled unevenly across its axis', {}, { scale: [2, 1, 1] }],
    ['a rotated cylinder under an unevenly scaled group', { scale: [2, 1, 1] }, { rotation: [0, 0, 45] }],
  ])('refuses %s', (_label, groupTransform, cylinderTransform) => {
    expect(refusal(proposal(diameter(['c'])), options, rig(groupTransform, cylinderTransform))).toBe(m.skewedCylinder);
  });

  it('refuses a radius above 100 m like any other dimension', () => {
    expect(refusal(proposal(diameter(['c'], 100_000)), options, rig({ scale: [0.1, 0.1, 0.1] }))).toBe(m.badDimension);
  });
});

describe('Preserve placement', () => {
  const preserve = { preservePlacement: true };

  it.each<[string, Json]>([
    ['scaling a part about its own origin', update('constructor', { scale: [2, 3, 4] })],
    ['renaming and recolouring', update('__proto__', { name: 'Rack', material: { color: '#123456' } })],
    ['deleting a part', remove('loose')],
  ])('lets %s pass', (_label, operation) => {
    expect(() => validateEditProposal(model, proposal(operation), { ...whole, ...preserve })).not.toThrow();
  });

  it.each<[string, Json]>([
    ['scaling a group with off-centre children', update('__proto__', { scale: [2, 2, 2] })],
    ['turning a part', update('constructor', { rotation: [0, 0.001, 0] })],
    ['mirroring a part', update('constructor', { scale: [-1, 1, 1] })],
  ])('refuses %s', (_label, operation) => {
    expect(refusal(proposal(operation), preserve)).toBe(m.placementChanged);
  });
});

describe('expandScope', () => {
  it('answers the listed parts and everything below them, Boolean operands included', () => {
    expect([...expandScope(model, ['cut', '__proto__'])].sort()).toEqual(
      ['__proto__', 'block', 'constructor', 'cut', 'hole', 'toString'].sort(),
    );
  });
});

describe('applyReviewedProposal', () => {
  const { operations } = validateEditProposal(model, proposal(update('constructor', { name: 'Top' })), whole);

  it('applies the operations to an unchanged document of the same project', () => {
    const doc = applyReviewedProposal(model, structuredClone(model), 'p1', 'p1', operations);
    expect(part(doc, 'constructor').name).toBe('Top');
  });

  it.each<[string, SceneDocument | null, string]>([
    ['no current document', null, 'p1'],
    ['another project', model, 'p2'],
    ['a changed document', { ...model, name: 'Renamed' }, 'p1'],
  ])('refuses a stale proposal: %s', (_label, current, projectId) => {
    expect(() => applyReviewedProposal(model, current, 'p1', projectId, operations)).toThrow(m.stale);
  });

  it('still passes the guarded applier in mode "ai"', () => {
    const put = operations[0] as Extract<SceneOperation, { op: 'put' }>;
    const unlock: SceneOperation = { ...put, id: 'pin', value: { ...part(model, 'pin'), locked: false } };
    expect(() => applyReviewedProposal(model, model, 'p1', 'p1', [unlock])).toThrow(aiFlagsMessage);
  });
});
