/**
 * The review diff: what an AI result adds, removes or changes, part by part and
 * field by field, compared by `PartId` between two whole documents, plus the
 * labels and value texts the review shows for each field.
 */
import { buildSceneIndex, type SceneIndexEntry } from './addressing';
import { deepEqual } from './equality';
import type { PartId, SceneDocument, SceneNode } from './types';

/** One changed field; `before`/`after` are left out where the part or the key does not exist. */
export interface FieldChange {
  field: string;
  before?: unknown;
  after?: unknown;
}

export interface ReviewChange {
  id: PartId;
  /** The later name (else the earlier one), or the type when that name is absent or empty. */
  name: string;
  kind: 'added' | 'removed' | 'changed';
  fields: FieldChange[];
}

/** Compared in this order; `params` and `material` are expanded key by key. */
const comparedKeys = [
  'type',
  'name',
  'params',
  'material',
  'position',
  'rotation',
  'scale',
  'hidden',
  'locked',
  'assetId',
  'operation',
] as const;

const expandedKeys: ReadonlySet<string> = new Set(['params', 'material']);

/**
 * Every part that differs between the two documents: the earlier document's parts
 * in pre-order, then the parts only the later one has. Child order is never
 * compared; a part that moved shows a `parent` change on itself.
 */
export function reviewChanges(earlier: SceneDocument, later: SceneDocument): ReviewChange[] {
  const before = buildSceneIndex(earlier);
  const after = buildSceneIndex(later);
  const ids = [...before.keys(), ...[...after.keys()].filter((id) => !before.has(id))];

  const changes: ReviewChange[] = [];
  for (const id of ids) {
    const old = before.get(id);
    const next = after.get(id);
    const fields = fieldChanges(old, next);
    if (fields.length === 0) continue;
    const shown = (next ?? old)?.node as SceneNode;
    changes.push({
      id,
      name: shown.name || shown.type,
      kind: !old ? 'added' : !next ? 'removed' : 'changed',
      fields,
    });
  }
  return changes;
}

function fieldChanges(old: SceneIndexEntry | undefined, next: SceneIndexEntry | undefined): FieldChange[] {
  const fields: FieldChange[] = [];
  for (const key of comparedKeys) {
    const a = ownValue(old?.node, key);
    const b = ownValue(next?.node, key);
    if (deepEqual(a, b)) continue;
    if (expandedKeys.has(key)) fields.push(...keyChanges(key, a, b));
    else fields.push(fieldChange(key, a, b));
  }
  // A missing part has no parent at all, which differs even from a root's null.
  const parentBefore = old ? old.parentId : undefined;
  const parentAfter = next ? next.parentId : undefined;
  if (parentBefore !== parentAfter) fields.push(fieldChange('parent', parentBefore, parentAfter));
  return fields;
}

/** One change per differing key, over the earlier object's keys and then the later one's further keys. */
function keyChanges(prefix: string, a: unknown, b: unknown): FieldChange[] {
  const keys = new Set([...ownKeys(a), ...ownKeys(b)]);
  const changes: FieldChange[] = [];
  for (const key of keys) {
    const before = ownValue(a, key);
    const after = ownValue(b, key);
    if (!deepEqual(before, after)) changes.push(fieldChange(`${prefix}.${key}`, before, after));
  }
  return changes;
}

function fieldChange(field: string, before: unknown, after: unknown): FieldChange {
  const change: FieldChange = { field };
  if (before !== undefined) change.before = before;
  if (after !== undefined) change.after = after;
  return change;
}

function ownKeys(value: unknown): string[] {
  return typeof value === 'object' && value !== null ? Object.keys(value) : [];
}

function ownValue(source: unknown, key: string): unknown {
  return typeof source === 'object' && source !== null && Object.hasOwn(source, key)
    ? (source as Record<string, unknown>)[key]
    : undefined;
}

const fieldLabels: ReadonlyMap<string, string> = new Map([
  ['position', 'Local position (X, Y, Z)'],
  ['rotation', 'Local rotation (X, Y, Z)'],
  ['scale', 'Local scale (X, Y, Z)'],
  ['params.radiusTop', 'Top radius'],
  ['params.radiusBottom', 'Bottom radius'],
  ['params.points', 'Profile points'],
  ['params.width', 'Width'],
  ['params.height', 'Height'],
  ['params.depth', 'Depth'],
  ['params.radius', 'Radius'],
  ['params.tube', 'Tube radius'],
  ['params.length', 'Length'],
  ['params.bevel', 'Bevel'],
  ['params.segments', 'Segments'],
  ['material.color', 'Color'],
  ['material.emissive', 'Emissive color'],
  ['material.metalness', 'Metalness'],
  ['material.roughness', 'Roughness'],
  ['material.opacity', 'Opacity'],
  ['parent', 'Parent part'],
]);

/** The label of a field change; fields without one of their own show their name capitalised. */
export function reviewLabel(field: string): string {
  return fieldLabels.get(field) ?? field.charAt(0).toUpperCase() + field.slice(1);
}

const maxValueText = 240;

/** Plain notation (never an exponent), as few digits as the value needs. */
const plainNumber = new Intl.NumberFormat('en-US', { useGrouping: false, maximumSignificantDigits: 8 });

/** Metres as millimetres to 8 significant digits. */
function millimetres(metres: number): number {
  // `+ 0` turns -0 into 0, so a zero never reads "-0".
  return Number((metres * 1000).toPrecision(8)) + 0;
}

function millimetreText(metres: number): string {
  return plainNumber.format(millimetres(metres));
}

/** One value of the change list as the review shows it; lengths in the document's metres read as millimetres. */
export function formatReviewValue(field: string, value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'number' && field.startsWith('params.') && !field.endsWith('segments')) {
    return `${millimetreText(value)} mm`;
  }
  if (Array.isArray(value)) {
    if (field === 'position') return `${value.map((v: number) => millimetreText(v)).join(', ')} mm`;
    if (field === 'rotation') return `${value.join(', ')}°`;
    if (field === 'params.points') {
      const points = value.map((point: number[]) => point.map((v) => millimetres(v)));
      return `${JSON.stringify(points)} mm`;
    }
  }
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return text.length > maxValueText ? `${text.slice(0, maxValueText)}…` : text;
}
