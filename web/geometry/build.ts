/**
 * The scene builder: a normalised document and the imported meshes it references become a
 * three.js tree of groups and meshes, one object per part, within the model limits.
 */
import { Box3, BufferAttribute, BufferGeometry, Group, MathUtils, Matrix4, Mesh, Vector3, type Object3D } from 'three';
import { composeTransform } from '../scene/transform';
import type { PartPath, SceneDocument, SceneNode } from '../scene/types';
import { evaluateBoolean, type BooleanTools } from './buildBoolean';
import { importedMaterial, partMaterial, type TextureCache } from './buildMaterials';
import { disposeTree } from './disposeTree';
import { validateImportedMesh, type ImportedMesh, type MeshPrimitive } from './importedMesh';
import { manifoldEngine } from './manifoldEngine';
import { partGeometry } from './partGeometry';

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
  /** Made for the build's first boolean. */
  booleans?: BooleanTools;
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

function booleanObject(node: SceneNode, context: BuildContext, world: Matrix4): Mesh {
  // Operands are closed procedural solids or booleans: they use no assets, textures or materials.
  const tools = (context.booleans ??= { engine: manifoldEngine(), csg: {} });
  return new Mesh(evaluateBoolean(node, tools, world), partMaterial(node.material, node.type));
}

function groupObject(node: SceneNode, path: PartPath, context: BuildContext, world: Matrix4): Group {
  const group = new Group();
  try {
    (node.children ?? []).forEach((child, k) => group.add(buildNode(child, `${path}.${k}`, context, world)));
  } catch (error) {
    disposeTree(group);
    throw error;
  }
  return group;
}

function proceduralObject(node: SceneNode): Mesh {
  const mesh = new Mesh(partGeometry(node), partMaterial(node.material, node.type));
  mesh.castShadow = true;
  mesh.receiveShadow = true;
  return mesh;
}

/**
 * The object of one node (a boolean's operands are consumed, not added), placed and tagged.
 * `parentWorld` places the parent in the world: a boolean's result is checked where it will stand.
 */
function buildNode(node: SceneNode, path: PartPath, context: BuildContext, parentWorld: Matrix4): Object3D {
  const world = () => parentWorld.clone().multiply(composeTransform(node));
  const object =
    node.type === 'group'
      ? groupObject(node, path, context, world())
      : node.type === 'mesh'
        ? importedObject(node, path, context)
        : node.type === 'boolean'
          ? booleanObject(node, context, world())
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
  const context: BuildContext = { meshes: validatedMeshes(doc, assets), textures: new Map() };
  const root = new Group();
  root.name = doc.name ?? 'Model';
  try {
    doc.nodes.forEach((node, i) => root.add(buildNode(node, String(i), context, new Matrix4())));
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
