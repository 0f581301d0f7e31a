/**
 * The scene builder: a normalised document and the imported meshes it references become a
 * three.js tree of groups and meshes, one object per part, within the model limits.
 */
import {
  Box3,
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  CapsuleGeometry,
  ConeGeometry,
  CylinderGeometry,
  ExtrudeGeometry,
  Group,
  LatheGeometry,
  MathUtils,
  Mesh,
  PlaneGeometry,
  Shape,
  SphereGeometry,
  TorusGeometry,
  Vector2,
  Vector3,
  type Object3D,
} from 'three';
import type { Evaluator } from 'three-bvh-csg';
import type { PartPath, SceneDocument, SceneNode, SceneParams } from '../scene/types';
import { booleanEvaluator, evaluateBoolean } from './buildBoolean';
import { importedMaterial, partMaterial, type TextureCache } from './buildMaterials';
import { disposeTree } from './disposeTree';
import { validateImportedMesh, type ImportedMesh, type MeshPrimitive } from './importedMesh';

/** The built tree: its root group holds one object per root node. */
export type BuiltModel = Group;

/** Imported meshes by asset id; entries the document does not reference are ignored. */
export type BuildAssets = ReadonlyMap<string, ImportedMesh>;

export const maxModelTriangles = 500_000;
/** Longest diagonal of the model's bounding box, in metres. */
export const maxModelExtent = 10_000;

export const missingGeometryMessage = 'Imported geometry is missing. Open a project package containing its assets.';
export const tooManyTrianglesMessage = 'Model exceeds 500,000 triangles; simplify the geometry';
export const modelExtentMessage = 'Model is empty or exceeds 10 km; reduce group scales';

interface BuildContext {
  /** Validated imported meshes of this build. */
  meshes: ReadonlyMap<string, ImportedMesh>;
  textures: TextureCache;
  /** One evaluator per build, made for its first boolean. */
  csg: { evaluator?: Evaluator };
}

/** A shape parameter when it is a number above 0, else the default. */
function positive(value: number | undefined, fallback: number): number {
  return typeof value === 'number' && value > 0 ? value : fallback;
}

/** A cylinder's end radius: its own value when 0 or more (a point), else `radius`, else 0.5. */
function endRadius(own: number | undefined, params: SceneParams): number {
  return typeof own === 'number' && own >= 0 ? own : positive(params.radius, 0.5);
}

/**
 * Sines and cosines leave coordinates that should be zero at about 1e-16 of the shape's size
 * (sin 2π is not 0 in floating point), so the two copies of a seam or pole vertex differ in
 * their last bits, and a closed shape gets hairline cracks for readers that join triangles by
 * equal coordinates, as STL readers do. Such values become exact zeros.
 */
function zeroRoundingNoise(geometry: BufferGeometry): BufferGeometry {
  const values = geometry.getAttribute('position').array;
  let largest = 0;
  for (let i = 0; i < values.length; i += 1) largest = Math.max(largest, Math.abs(values[i] as number));
  const noise = largest * 1e-12;
  for (let i = 0; i < values.length; i += 1) if (Math.abs(values[i] as number) <= noise) values[i] = 0;
  return geometry;
}

/**
 * Drops the triangles that have two corners at one place. Capsules, and lathes whose profile
 * touches the axis, are generated with such zero-area triangles at their poles; outside readers
 * remove them as faults, and the print checks count them as faults too.
 */
function dropCollapsedTriangles(geometry: BufferGeometry): BufferGeometry {
  const index = geometry.getIndex();
  if (!index) return geometry;
  // The generators write plain arrays: three numbers per vertex, one number per index entry.
  const corners = index.array;
  const p = geometry.getAttribute('position').array;
  const samePlace = (a: number, b: number) => p[3 * a] === p[3 * b] && p[3 * a + 1] === p[3 * b + 1] && p[3 * a + 2] === p[3 * b + 2];
  const ranges = geometry.groups.length > 0 ? geometry.groups : [{ start: 0, count: index.count, materialIndex: 0 }];
  const kept: number[] = [];
  const groups = ranges.map(({ start, count, materialIndex }) => {
    const first = kept.length;
    for (let t = start; t < start + count; t += 3) {
      const a = corners[t] as number;
      const b = corners[t + 1] as number;
      const c = corners[t + 2] as number;
      if (!samePlace(a, b) && !samePlace(b, c) && !samePlace(c, a)) kept.push(a, b, c);
    }
    return { start: first, count: kept.length - first, materialIndex };
  });
  if (kept.length === index.count) return geometry;
  geometry.setIndex(kept);
  if (geometry.groups.length > 0) {
    geometry.clearGroups();
    for (const group of groups) geometry.addGroup(group.start, group.count, group.materialIndex);
  }
  return geometry;
}

/** The generated geometry of a procedural node; none for a profile too short to use. */
export function makeGeometry(node: SceneNode): BufferGeometry | undefined {
  const geometry = generatedGeometry(node);
  return geometry && dropCollapsedTriangles(zeroRoundingNoise(geometry));
}

function generatedGeometry(node: SceneNode): BufferGeometry | undefined {
  const p = node.params;
  switch (node.type) {
    case 'box':
      return new BoxGeometry(positive(p.width, 1), positive(p.height, 1), positive(p.depth, 1));
    case 'sphere':
      return new SphereGeometry(positive(p.radius, 0.5), 48, 32);
    case 'cylinder':
      return new CylinderGeometry(endRadius(p.radiusTop, p), endRadius(p.radiusBottom, p), positive(p.height, 1), 48, 1, false);
    case 'cone':
      return new ConeGeometry(positive(p.radius, 0.5), positive(p.height, 1), 48);
    case 'torus':
      return new TorusGeometry(positive(p.radius, 0.5), positive(p.tube, 0.15), 24, 64);
    case 'capsule':
      return new CapsuleGeometry(positive(p.radius, 0.25), positive(p.length, 1), 8, 24);
    case 'plane':
      // Flat on the floor, front face up; its height runs along -Z.
      return new PlaneGeometry(positive(p.width, 1), positive(p.height, 1)).rotateX(-Math.PI / 2);
    case 'extrude': {
      if (!p.points || p.points.length < 3) return undefined;
      const bevel = positive(p.bevel, 0);
      return new ExtrudeGeometry(new Shape(p.points.map(([x, y]) => new Vector2(x, y))), {
        depth: positive(p.depth, 0.2),
        steps: 1,
        bevelEnabled: bevel > 0,
        bevelThickness: bevel,
        bevelSize: bevel,
        bevelSegments: 3,
      });
    }
    case 'lathe': {
      if (!p.points || p.points.length < 2) return undefined;
      const profile = p.points.map(([r, y]) => new Vector2(Math.max(0, r), y));
      return new LatheGeometry(profile, Math.round(positive(p.segments, 64)));
    }
    default:
      return undefined;
  }
}

/** One imported primitive as a geometry that wraps the record's arrays without copying them. */
export function primitiveGeometry(primitive: MeshPrimitive): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(primitive.positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(primitive.normals, 3));
  if (primitive.uv) geometry.setAttribute('uv', new BufferAttribute(primitive.uv, 2));
  if (primitive.colors) geometry.setAttribute('color', new BufferAttribute(primitive.colors, primitive.colorSize ?? 3));
  if (primitive.indices) geometry.setIndex(new BufferAttribute(primitive.indices, 1));
  for (const group of primitive.groups) geometry.addGroup(group.start, group.count, group.materialIndex);
  return geometry;
}

function importedObject(node: SceneNode, path: PartPath, context: BuildContext): Group {
  const mesh = node.assetId === undefined ? undefined : context.meshes.get(node.assetId);
  if (!mesh) throw new Error(missingGeometryMessage);
  const group = new Group();
  for (const primitive of mesh.primitives) {
    const materials = primitive.materials.map((record) =>
      importedMaterial(record, node.material, primitive.colors !== undefined, context.textures),
    );
    const part = new Mesh(primitiveGeometry(primitive), materials.length === 1 ? materials[0] : materials);
    // Picking a primitive selects its node.
    part.userData.selectionPath = path;
    group.add(part);
  }
  return group;
}

function booleanObject(node: SceneNode, path: PartPath, context: BuildContext): Mesh {
  // Operands are closed procedural solids or booleans: they use no assets and no textures.
  const operandContext: BuildContext = { meshes: new Map(), textures: new Map(), csg: context.csg };
  const operands: Object3D[] = [];
  try {
    (node.children ?? []).forEach((child, k) => operands.push(buildNode(child, `${path}.${k}`, operandContext)));
    const operation = node.operation ?? 'union';
    const geometry = evaluateBoolean(
      (context.csg.evaluator ??= booleanEvaluator()),
      operands[0] as Mesh,
      operands[1] as Mesh,
      operation,
      node.name || operation,
    );
    const material = partMaterial(node.material, node.type);
    return new Mesh(geometry, material);
  } finally {
    operands.forEach(disposeTree);
  }
}

function groupObject(node: SceneNode, path: PartPath, context: BuildContext): Group {
  const group = new Group();
  try {
    (node.children ?? []).forEach((child, k) => group.add(buildNode(child, `${path}.${k}`, context)));
  } catch (error) {
    disposeTree(group);
    throw error;
  }
  return group;
}

function proceduralObject(node: SceneNode): Mesh {
  const mesh = new Mesh(makeGeometry(node) ?? new BoxGeometry(0.1, 0.1, 0.1), partMaterial(node.material, node.type));
  mesh.castShadow = true;
  mesh.receiveShadow = true;
  return mesh;
}

/** The object of one node (a boolean's operands are consumed, not added), placed and tagged. */
function buildNode(node: SceneNode, path: PartPath, context: BuildContext): Object3D {
  const object =
    node.type === 'group'
      ? groupObject(node, path, context)
      : node.type === 'mesh'
        ? importedObject(node, path, context)
        : node.type === 'boolean'
          ? booleanObject(node, path, context)
          : proceduralObject(node);
  object.name = node.name || node.type;
  object.visible = !node.hidden;
  object.position.fromArray(node.position);
  object.rotation.set(
    node.rotation[0] * MathUtils.DEG2RAD,
    node.rotation[1] * MathUtils.DEG2RAD,
    node.rotation[2] * MathUtils.DEG2RAD,
    'XYZ',
  );
  object.scale.fromArray(node.scale);
  object.userData.nodePath = path;
  object.userData.nodeId = node.id;
  return object;
}

/**
 * Validates each referenced asset once and counts its triangles for every node that uses it,
 * so an oversized model fails before any geometry is made.
 */
function validatedMeshes(doc: SceneDocument, assets: BuildAssets): Map<string, ImportedMesh> {
  const meshes = new Map<string, ImportedMesh>();
  const triangles = new Map<string, number>();
  let total = 0;
  const visit = (nodes: readonly SceneNode[]): void => {
    for (const node of nodes) {
      if (node.type === 'mesh') {
        const id = node.assetId ?? '';
        let count = triangles.get(id);
        if (count === undefined) {
          const asset = assets.get(id);
          if (asset === undefined) throw new Error(missingGeometryMessage);
          count = validateImportedMesh(asset);
          triangles.set(id, count);
          meshes.set(id, asset);
        }
        total += count;
        if (total > maxModelTriangles) throw new Error(tooManyTrianglesMessage);
      }
      if (node.children) visit(node.children);
    }
  };
  visit(doc.nodes);
  return meshes;
}

function triangleCount(root: Object3D): number {
  let total = 0;
  root.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    const elements = mesh.geometry.index?.count ?? mesh.geometry.getAttribute('position').count;
    total += elements / 3;
  });
  return total;
}

/** The union of every mesh's local box (hidden ones included), its corners taken to world space. */
function modelBox(root: Object3D): Box3 {
  root.updateMatrixWorld(true);
  const box = new Box3();
  const part = new Box3();
  root.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    box.union(part.copy(mesh.geometry.boundingBox as Box3).applyMatrix4(mesh.matrixWorld));
  });
  return box;
}

/**
 * Builds a normalised document. Throws one sentence when a limit is broken or an asset is
 * missing or invalid; nothing of a failed build survives. The caller frees the result with
 * `disposeTree`.
 */
export function buildScene(doc: SceneDocument, assets: BuildAssets = new Map()): BuiltModel {
  const context: BuildContext = { meshes: validatedMeshes(doc, assets), textures: new Map(), csg: {} };
  const root = new Group();
  root.name = doc.name ?? 'Model';
  try {
    doc.nodes.forEach((node, i) => root.add(buildNode(node, String(i), context)));
    if (triangleCount(root) > maxModelTriangles) throw new Error(tooManyTrianglesMessage);
    const box = modelBox(root);
    if (doc.nodes.length > 0 && (box.isEmpty() || box.getSize(new Vector3()).length() > maxModelExtent)) {
      throw new Error(modelExtentMessage);
    }
  } catch (error) {
    disposeTree(root);
    // Textures made for a node whose build failed are no longer reachable from the tree.
    for (const made of context.textures.values()) made.forEach(({ texture }) => texture.dispose());
    throw error;
  }
  return root;
}
