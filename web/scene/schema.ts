/**
 * The scene normaliser: the one gatekeeper every document passes before anything
 * else reads it. It turns any parsed JSON value into a canonical document (defaults
 * filled, values clamped, missing part IDs assigned, size limits enforced) or
 * refuses the whole input with one `SceneError` sentence. It never changes its input
 * and its output shares no object with it.
 *
 * The JSON text of a document is part of the format (the library compares documents
 * by text), so every output object is built with its keys in the canonical order.
 */
import {
  SceneError,
  type BooleanOperation,
  type NodeType,
  type SceneDocument,
  type SceneMaterial,
  type SceneNode,
  type SceneParams,
  type Vec3,
} from './types';

/** Parameter description of each node type, in prompt order; its keys are the valid node types. */
export const ShapeGuide: Readonly<Record<NodeType, string>> = Object.freeze({
  mesh: 'Imported geometry: assetId references device asset storage. Do not generate or replace mesh assets; edit procedural parts separately.',
  box: 'width, height, depth',
  sphere: 'radius',
  cylinder: 'radiusTop, radiusBottom, height',
  cone: 'radius, height',
  torus: 'radius, tube',
  capsule: 'radius, length',
  plane: 'width, height (lies flat on XZ)',
  extrude: 'points: [[x,y],...] closed 2D outline in the XY plane, depth: extrusion along +Z, bevel (optional, 0..)',
  lathe: 'points: [[r,y],...] profile revolved around the Y axis, segments (optional)',
  group: 'no params; use children',
  boolean: 'operation: "union", "subtract", or "intersect"; exactly two solid children (no groups or planes), evaluated in order',
});

/** The node types the normaliser accepts. */
export const validNodeTypes: ReadonlySet<string> = new Set(Object.keys(ShapeGuide));

/** Number of nodes in a list, counting every descendant (group children and boolean operands alike). */
export function countNodes(nodes: readonly SceneNode[]): number {
  return nodes.reduce((sum, node) => sum + 1 + countNodes(node.children ?? []), 0);
}

const maxDepth = 12;
const maxNodes = 300;
const maxBooleans = 16;
const maxProfilePoints = 128;
const maxComplexity = 600_000;
const maxDocumentNameLength = 120;
const maxNodeNameLength = 80;

/** Builder cost of a node of fixed cost, and per profile point for the profile shapes. */
const fixedCost = 3000;
const extrudeCostPerPoint = 32;
const latheCostPerPoint = 128;

/** Numeric parameters, in canonical order; `points` follows them. */
const numericParamKeys = [
  'width',
  'height',
  'depth',
  'radius',
  'radiusTop',
  'radiusBottom',
  'tube',
  'length',
  'segments',
  'bevel',
] as const;

const materialKeys = ['color', 'metalness', 'roughness', 'opacity', 'emissive'] as const;
const booleanOperations: ReadonlySet<string> = new Set<BooleanOperation>(['union', 'subtract', 'intersect']);

const partIdPattern = /^[A-Za-z0-9_-]{1,64}$/;
const assetIdPattern = /^[0-9a-f]{64}$/;
const colourPattern = /^#?(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;
const defaultColour = '#b0b4bb';
const invalidGlowColour = '#000000';

type JsonObject = Readonly<Record<string, unknown>>;

/** State shared by every node of one document. */
interface Walk {
  /** The input document's `version` as given (1, 2, 3 or undefined). */
  readonly version: unknown;
  nodes: number;
  booleans: number;
  complexity: number;
  readonly ids: Set<string>;
}

export function normalizeScene(input: unknown): SceneDocument {
  const source = Array.isArray(input) ? { nodes: input } : input;
  if (!isObject(source)) fail('Scene must be a JSON object');

  const version = own(source, 'version');
  if (version !== undefined && version !== 1 && version !== 2 && version !== 3) fail('Unsupported scene version');
  const units = own(source, 'units');
  if (units !== undefined && units !== 'm') fail('Scene units must be meters');

  const list = readNodeList(source);
  if (!Array.isArray(list)) fail('Scene needs a "nodes" array');
  const allowsEmpty = version === 2 || version === 3;
  if (list.length === 0 && !allowsEmpty) fail('The scene must contain at least one part');

  const walk: Walk = { version, nodes: 0, booleans: 0, complexity: 0, ids: new Set() };
  const nodes = Array.from(list, (node: unknown, i) => normalizeNode(node, 0, `nodes[${i}]`, walk));

  const name = own(source, 'name');
  return {
    version: version === 3 ? 3 : 2,
    ...(typeof name === 'string' ? { name: name.slice(0, maxDocumentNameLength) } : {}),
    units: 'm',
    nodes,
  };
}

/** The first of `nodes`, `objects`, `children` that is present and not null, whatever its kind. */
function readNodeList(source: JsonObject): unknown {
  for (const key of ['nodes', 'objects', 'children']) {
    const value = own(source, key);
    if (value !== undefined && value !== null) return value;
  }
  return undefined;
}

function normalizeNode(input: unknown, depth: number, label: string, walk: Walk): SceneNode {
  if (depth > maxDepth) fail('Groups are nested too deeply (max 12)');
  walk.nodes += 1;
  if (walk.nodes > maxNodes) fail('Too many nodes (max 300)');
  if (!isObject(input)) fail(`Invalid part at ${label}`);

  const type = readType(input, label);
  const assetId = type === 'mesh' ? readAssetId(input, walk.version) : undefined;
  if (type === 'boolean') {
    walk.booleans += 1;
    if (walk.booleans > maxBooleans) fail('Too many boolean operations (max 16)');
  }

  const params = normalizeParams(own(input, 'params'), label);
  checkProfile(type, params);
  walk.complexity += nodeCost(type, params);
  if (walk.complexity > maxComplexity) fail('Scene is too complex; simplify its parts or profiles');

  const name = own(input, 'name');
  const material = normalizeMaterial(input, type);
  const node: SceneNode = {
    ...(assetId !== undefined ? { assetId } : {}),
    id: readPartId(own(input, 'id')),
    hidden: own(input, 'hidden') === true,
    locked: own(input, 'locked') === true,
    ...(typeof name === 'string' ? { name: name.slice(0, maxNodeNameLength) } : {}),
    type,
    params,
    position: mapTriple(readTriple(own(input, 'position'), [0, 0, 0]), clampPosition),
    rotation: mapTriple(readTriple(own(input, 'rotation'), [0, 0, 0]), reduceAngle),
    scale: mapTriple(readTriple(own(input, 'scale'), [1, 1, 1]), scaleClamp(walk.version)),
    ...(material ? { material } : {}),
  };
  if (walk.ids.has(node.id)) fail('Part IDs must be unique');
  walk.ids.add(node.id);

  const children = own(input, 'children');
  if (type === 'boolean') {
    const operation = own(input, 'operation');
    if (!isBooleanOperation(operation)) fail('Boolean operation must be union, subtract, or intersect');
    if (!Array.isArray(children) || children.length !== 2) fail('Boolean operations require exactly two solids');
    node.operation = operation;
  }
  if (Array.isArray(children)) {
    if (type !== 'group' && type !== 'boolean') fail('Only groups and booleans may have children');
    node.children = Array.from(children, (child: unknown, j) =>
      normalizeNode(child, depth + 1, `${label}.children[${j}]`, walk),
    );
  }
  if (type === 'group' && !node.children?.length) fail('Groups must contain parts');
  if (type === 'boolean' && !node.children?.every(isClosedSolid)) {
    fail('Boolean operands must be closed solids; close lathe profiles on the axis');
  }
  return node;
}

/** The given type, else "group" for a node with a children list; lower-cased text. */
function readType(input: JsonObject, label: string): NodeType {
  const given = own(input, 'type');
  const raw = given !== undefined && given !== null ? given : Array.isArray(own(input, 'children')) ? 'group' : '';
  const type = toText(raw).toLowerCase();
  if (!isNodeType(type)) fail(`Unknown shape "${type}" at ${label}`);
  return type;
}

function isNodeType(value: string): value is NodeType {
  return validNodeTypes.has(value);
}

/** A mesh part references its imported asset, which only format 3 documents carry. */
function readAssetId(input: JsonObject, version: unknown): string {
  const assetId = own(input, 'assetId');
  if (version !== 3 || typeof assetId !== 'string' || !assetIdPattern.test(assetId)) {
    fail('Imported mesh references require scene format 3 and a valid asset ID.');
  }
  return assetId;
}

function isBooleanOperation(value: unknown): value is BooleanOperation {
  return typeof value === 'string' && booleanOperations.has(value);
}

/** Keeps the known parameters only, in canonical order, whatever the node type. */
function normalizeParams(value: unknown, label: string): SceneParams {
  const params: SceneParams = {};
  if (!isObject(value)) return params;
  for (const key of numericParamKeys) {
    const entry = own(value, key);
    if (!isFiniteNumber(entry)) continue;
    params[key] = key === 'segments' ? Math.round(clamp(entry, 8, 64)) : clamp(entry, 0, 100);
  }
  // Only a list is a profile: any other `points` value is dropped, so `points` is always a list downstream.
  const points = own(value, 'points');
  if (Array.isArray(points)) params.points = normalizeProfile(points, label);
  return params;
}

function normalizeProfile(points: readonly unknown[], label: string): Array<[number, number]> {
  if (points.length > maxProfilePoints) fail('Profiles may contain at most 128 points');
  return Array.from(points, (point: unknown) => {
    if (!Array.isArray(point) || point.length !== 2) fail(`Invalid profile at ${label}`);
    const [x, y]: unknown[] = point;
    if (!isProfileCoordinate(x) || !isProfileCoordinate(y)) fail(`Invalid profile at ${label}`);
    return [positiveZero(x), positiveZero(y)];
  });
}

function isProfileCoordinate(value: unknown): value is number {
  return isFiniteNumber(value) && Math.abs(value) <= 100;
}

function checkProfile(type: NodeType, params: SceneParams): void {
  if (type !== 'extrude' && type !== 'lathe') return;
  const points = params.points ?? [];
  if (points.length < (type === 'extrude' ? 3 : 2)) fail(`${type} needs a valid points profile`);
  if (type === 'lathe' && (points.some(([r]) => r < 0) || points.every(([r]) => r === 0))) {
    fail('Lathe profile needs nonnegative radii and a nonzero radius');
  }
}

function nodeCost(type: NodeType, params: SceneParams): number {
  const points = params.points?.length ?? 0;
  if (type === 'group') return 0;
  if (type === 'extrude') return extrudeCostPerPoint * points;
  if (type === 'lathe') return latheCostPerPoint * points;
  return fixedCost;
}

/** Operands a boolean accepts: solids with an inside, lathes only when closed on the axis. */
function isClosedSolid(node: SceneNode): boolean {
  if (node.type === 'group' || node.type === 'plane' || node.type === 'mesh') return false;
  if (node.type !== 'lathe') return true;
  const points = node.params.points ?? [];
  return points[0]?.[0] === 0 && points.at(-1)?.[0] === 0;
}

/**
 * Complete material on procedural nodes. A `mesh` node keeps only the fields its own
 * `material` object gives (they override the imported materials), and none without one.
 */
function normalizeMaterial(input: JsonObject, type: NodeType): Partial<SceneMaterial> | undefined {
  const given = own(input, 'material');
  const source: JsonObject = isObject(given) ? given : {};
  const colour = isPresent(own(source, 'color')) ? own(source, 'color') : own(input, 'color');
  const glow = own(source, 'emissive');
  const complete: SceneMaterial = {
    color: readColour(colour) ?? defaultColour,
    metalness: unitOr(own(source, 'metalness'), 0.1),
    roughness: unitOr(own(source, 'roughness'), 0.6),
    opacity: unitOr(own(source, 'opacity'), 1),
    // An empty glow value (missing, null, false, 0, "") means no glow at all.
    ...(glow ? { emissive: readColour(glow) ?? invalidGlowColour } : {}),
  };
  if (type !== 'mesh') return complete;
  if (!isObject(given)) return undefined;

  const overrides: Partial<SceneMaterial> = {};
  for (const key of materialKeys) {
    if (isPresent(own(source, key)) && complete[key] !== undefined) setMaterialField(overrides, complete, key);
  }
  return overrides;
}

function setMaterialField<K extends keyof SceneMaterial>(
  target: Partial<SceneMaterial>,
  source: SceneMaterial,
  key: K,
): void {
  target[key] = source[key];
}

/** A 3- or 6-digit hex colour, with "#" added when missing and letter case kept. */
function readColour(value: unknown): string | undefined {
  if (typeof value !== 'string' || !colourPattern.test(value)) return undefined;
  return value.startsWith('#') ? value : `#${value}`;
}

function unitOr(value: unknown, fallback: number): number {
  return isFiniteNumber(value) ? clamp(value, 0, 1) : fallback;
}

function readPartId(value: unknown): string {
  return typeof value === 'string' && partIdPattern.test(value) ? value : crypto.randomUUID();
}

/** A list of exactly three entries, each non-finite entry replaced by the fallback's; else the fallback. */
function readTriple(value: unknown, fallback: Vec3): Vec3 {
  if (!Array.isArray(value) || value.length !== 3) return [...fallback];
  const entry = (i: 0 | 1 | 2): number => {
    const item: unknown = value[i];
    return isFiniteNumber(item) ? item : fallback[i];
  };
  return [entry(0), entry(1), entry(2)];
}

function mapTriple([x, y, z]: Vec3, map: (value: number) => number): Vec3 {
  return [map(x), map(y), map(z)];
}

function clampPosition(value: number): number {
  return clamp(value, -1000, 1000);
}

/** Remainder after division by 360, keeping the input's sign (450 → 90, -450 → -90). */
function reduceAngle(value: number): number {
  return positiveZero(value % 360);
}

/**
 * Scale magnitude lies in 0.001..10. Format 2 and later keep the sign (a mirrored
 * part); older input predates mirroring, so a negative factor there becomes 0.001.
 */
function scaleClamp(version: unknown): (value: number) => number {
  if (version !== 2 && version !== 3) return (value) => clamp(value, 0.001, 10);
  return (value) => {
    const magnitude = clamp(Math.abs(value), 0.001, 10);
    return value < 0 ? -magnitude : magnitude;
  };
}

function clamp(value: number, min: number, max: number): number {
  return positiveZero(Math.min(Math.max(value, min), max));
}

/** -0 becomes 0, so a document equals its own JSON round trip value for value. */
function positiveZero(value: number): number {
  return value === 0 ? 0 : value;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** A JSON object (not null, not a list). */
function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Own properties only: keys such as "__proto__" or "constructor" never reach inherited values. */
function own(source: JsonObject, key: string): unknown {
  return Object.hasOwn(source, key) ? source[key] : undefined;
}

/** String conversion that cannot throw (an object whose `toString` is not a function). */
function toText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function fail(message: string): never {
  throw new SceneError(message);
}
