/**
 * The fields an AI edit may set on a part (an update's `changes`, or the fields of
 * a new part): each is checked against its limits and only then laid over the part.
 * Everything else about a part (ID, type, locks, visibility, asset, Boolean
 * operation, children) never changes through an update.
 */
import type { NodeType, ParamKey, SceneMaterial, SceneParams, Vec3 } from '../scene/types';
import type { DraftNode } from './editDraft';
import { editMessages, refuse } from './editMessages';

export interface PartChanges {
  name?: string;
  params?: SceneParams;
  material?: Partial<SceneMaterial>;
  position?: Vec3;
  rotation?: Vec3;
  scale?: Vec3;
}

const noParams: ReadonlySet<ParamKey> = new Set();

/** The parameter keys an update or a new part may set, per node type (those the shape uses). */
export const EditableParams: ReadonlyMap<NodeType, ReadonlySet<ParamKey>> = new Map<NodeType, ReadonlySet<ParamKey>>([
  ['box', new Set(['width', 'height', 'depth'])],
  ['sphere', new Set(['radius'])],
  ['cylinder', new Set(['radius', 'radiusTop', 'radiusBottom', 'height'])],
  ['cone', new Set(['radius', 'height'])],
  ['torus', new Set(['radius', 'tube'])],
  ['capsule', new Set(['radius', 'length'])],
  ['plane', new Set(['width', 'height'])],
  ['extrude', new Set(['points', 'depth', 'bevel'])],
  ['lathe', new Set(['points', 'segments'])],
  ['group', noParams],
  ['boolean', noParams],
  ['mesh', noParams],
]);

export const changeKeys: ReadonlySet<string> = new Set(['name', 'params', 'material', 'position', 'rotation', 'scale']);
const materialKeys: ReadonlySet<string> = new Set(['color', 'emissive', 'metalness', 'roughness', 'opacity']);
/** Parameters that may be 0: no bevel, and a cylinder that comes to a point. */
const zeroAllowed: ReadonlySet<string> = new Set(['bevel', 'radiusTop', 'radiusBottom']);

const maxNameLength = 80;
const maxProfilePoints = 128;
const transformLimits = {
  position: (value: number) => Math.abs(value) <= 1000,
  rotation: (value: number) => Math.abs(value) < 360,
  scale: (value: number) => Math.abs(value) >= 0.001 && Math.abs(value) <= 10,
} as const;
const hexColour = /^#[0-9a-fA-F]{6}$/;

/**
 * Checks the changes for `node` in their fixed order and returns a private copy of
 * them; the first broken rule refuses the whole proposal.
 */
export function readChanges(value: unknown, node: DraftNode): PartChanges {
  if (!isObject(value)) refuse(editMessages.notObject);
  requireKeys(value, changeKeys);
  if (Object.keys(value).length === 0) refuse(editMessages.emptyUpdate);

  const changes: PartChanges = {};
  if (Object.hasOwn(value, 'name')) changes.name = readName(value.name);
  for (const key of ['position', 'rotation', 'scale'] as const) {
    if (Object.hasOwn(value, key)) changes[key] = readTransform(value[key], transformLimits[key]);
  }
  if (Object.hasOwn(value, 'params')) changes.params = readParams(value.params, node);
  if (Object.hasOwn(value, 'material')) changes.material = readMaterial(value.material);
  return changes;
}

/** Lays checked changes over the part: name and transforms replace, params and material merge key by key. */
export function mergeChanges(node: DraftNode, changes: PartChanges): void {
  if (changes.name !== undefined) node.name = changes.name;
  if (changes.position) node.position = changes.position;
  if (changes.rotation) node.rotation = changes.rotation;
  if (changes.scale) node.scale = changes.scale;
  if (changes.params) node.params = { ...node.params, ...changes.params };
  if (changes.material) node.material = { ...node.material, ...changes.material };
}

/** Refuses any key outside `allowed`. */
export function requireKeys(value: Readonly<Record<string, unknown>>, allowed: ReadonlySet<string>): void {
  if (!Object.keys(value).every((key) => allowed.has(key))) refuse(editMessages.unsupportedField);
}

export function isObject(value: unknown): value is Readonly<Record<string, unknown>> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readName(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '' || value.length > maxNameLength) refuse(editMessages.badName);
  return value;
}

function readTransform(value: unknown, withinLimit: (value: number) => boolean): Vec3 {
  if (!Array.isArray(value) || value.length !== 3 || !value.every(isFiniteNumber)) {
    refuse(editMessages.transformShape);
  }
  const [x, y, z] = value as number[] as Vec3;
  if (![x, y, z].every(withinLimit)) refuse(editMessages.transformRange);
  return [x, y, z];
}

function readParams(value: unknown, node: DraftNode): SceneParams {
  const allowed = EditableParams.get(node.type) ?? noParams;
  if (!isObject(value)) refuse(editMessages.unsupportedField);
  requireKeys(value, allowed);
  if (node.type === 'cylinder' && Object.hasOwn(value, 'radius')) {
    const keepsTop = node.params?.radiusTop !== undefined && !Object.hasOwn(value, 'radiusTop');
    const keepsBottom = node.params?.radiusBottom !== undefined && !Object.hasOwn(value, 'radiusBottom');
    if (keepsTop || keepsBottom) refuse(editMessages.explicitRadii);
  }

  const params: SceneParams = {};
  for (const [key, entry] of Object.entries(value) as Array<[ParamKey, unknown]>) {
    if (key === 'points') params.points = readProfile(entry);
    else if (key === 'segments') params.segments = readSegments(entry);
    else params[key] = readDimension(key, entry);
  }
  return params;
}

function readProfile(value: unknown): Array<[number, number]> {
  if (!Array.isArray(value) || value.length > maxProfilePoints) refuse(editMessages.badProfile);
  return value.map((point: unknown): [number, number] => {
    if (!Array.isArray(point) || point.length !== 2) refuse(editMessages.badProfile);
    const [x, y]: unknown[] = point;
    if (!isProfileCoordinate(x) || !isProfileCoordinate(y)) refuse(editMessages.badProfile);
    return [x, y];
  });
}

function isProfileCoordinate(value: unknown): value is number {
  return isFiniteNumber(value) && Math.abs(value) <= 100;
}

function readSegments(value: unknown): number {
  if (!Number.isInteger(value) || (value as number) < 8 || (value as number) > 64) refuse(editMessages.badDimension);
  return value as number;
}

function readDimension(key: string, value: unknown): number {
  const aboveLowest = isFiniteNumber(value) && (zeroAllowed.has(key) ? value >= 0 : value > 0);
  if (!aboveLowest || value > 100) refuse(editMessages.badDimension);
  return value;
}

function readMaterial(value: unknown): Partial<SceneMaterial> {
  if (!isObject(value)) refuse(editMessages.badMaterial);
  const material: Partial<SceneMaterial> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (!materialKeys.has(key)) refuse(editMessages.badMaterial);
    if (key === 'color' || key === 'emissive') {
      if (typeof entry !== 'string' || !hexColour.test(entry)) refuse(editMessages.badMaterial);
      material[key] = entry;
    } else {
      if (!isFiniteNumber(entry) || entry < 0 || entry > 1) refuse(editMessages.badMaterial);
      material[key as 'metalness' | 'roughness' | 'opacity'] = entry;
    }
  }
  return material;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}
