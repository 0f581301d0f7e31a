/**
 * What of a built tree is visible, where it lies in the world, and how it is flattened for file
 * formats without a hierarchy.
 */
import { Box3, Group, Matrix4, Mesh, Vector3, type BufferGeometry, type Material, type Object3D, type Texture } from 'three';

export const noVisiblePartsMessage = 'No visible parts to export. Show a part first.';

/**
 * Reverses the order of every triangle in place (swaps its second and third vertex), for
 * geometry baked through a mirroring transform.
 */
export function flipWinding(geometry: BufferGeometry): BufferGeometry {
  const index = geometry.getIndex();
  if (index) {
    for (let t = 0; t + 2 < index.count; t += 3) {
      const second = index.getX(t + 1);
      index.setX(t + 1, index.getX(t + 2));
      index.setX(t + 2, second);
    }
    index.needsUpdate = true;
    return geometry;
  }
  for (const attribute of Object.values(geometry.attributes)) {
    for (let t = 0; t + 2 < attribute.count; t += 3) {
      for (let c = 0; c < attribute.itemSize; c += 1) {
        const second = attribute.getComponent(t + 1, c);
        attribute.setComponent(t + 1, c, attribute.getComponent(t + 2, c));
        attribute.setComponent(t + 2, c, second);
      }
    }
    attribute.needsUpdate = true;
  }
  return geometry;
}

/** Visible only when the object and every ancestor are. */
export function isVisibleInTree(object: Object3D): boolean {
  for (let current: Object3D | null = object; current; current = current.parent) {
    if (!current.visible) return false;
  }
  return true;
}

/** Visits the object and its descendants, skipping every hidden object with its subtree. */
function traverseShown(object: Object3D, visit: (object: Object3D) => void): void {
  if (!object.visible) return;
  visit(object);
  for (const child of object.children) traverseShown(child, visit);
}

/**
 * World bounds of every stored vertex of the visible objects: exact, so a rotated part does not
 * inflate it as a union of transformed local boxes would. Empty when nothing visible has vertices.
 */
export function visibleWorldBox(root: Object3D): Box3 {
  root.updateWorldMatrix(true, true);
  const box = new Box3();
  const point = new Vector3();
  traverseShown(root, (object) => {
    const position = (object as { geometry?: BufferGeometry }).geometry?.getAttribute?.('position');
    if (!position) return;
    for (let i = 0; i < position.count; i += 1) {
      box.expandByPoint(point.fromBufferAttribute(position, i).applyMatrix4(object.matrixWorld));
    }
  });
  return box;
}

function cloneShown(object: Object3D): Object3D {
  const copy = object.clone(false);
  for (const child of object.children) if (child.visible) copy.add(cloneShown(child));
  return copy;
}

/**
 * A copy of the tree without its hidden subtrees. Objects, names, transforms and user data are
 * copied; geometries, materials and textures are shared, so the copy must not be freed.
 */
export function visibleClone(root: Object3D): Object3D {
  const copy = cloneShown(root);
  let meshes = 0;
  copy.traverse((object) => {
    if ((object as Mesh).isMesh) meshes += 1;
  });
  if (meshes === 0) throw new Error(noVisiblePartsMessage);
  copy.updateMatrixWorld(true);
  return copy;
}

function copyMaterial(material: Material, textureCopies: Map<Texture, Texture>): Material {
  const copy = material.clone();
  const slots = copy as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(slots)) {
    if (!(value as Texture | null)?.isTexture) continue;
    const texture = value as Texture;
    let textureCopy = textureCopies.get(texture);
    if (!textureCopy) {
      // A texture copy shares its pixel data with the source.
      textureCopy = texture.clone();
      textureCopies.set(texture, textureCopy);
    }
    slots[key] = textureCopy;
  }
  return copy;
}

/**
 * The visible meshes as one flat group in world space times `scale`, +Y up, with geometries,
 * materials and textures of their own (the caller frees them once the export is written).
 * Triangles baked through a mirroring transform keep facing outward.
 */
export function bakeForExport(root: Object3D, scale = 1): Group {
  const copy = visibleClone(root);
  const baked = new Group();
  const scaling = new Matrix4().makeScale(scale, scale, scale);
  const textureCopies = new Map<Texture, Texture>();
  copy.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    const transform = scaling.clone().multiply(mesh.matrixWorld);
    const geometry = mesh.geometry.clone().applyMatrix4(transform);
    if (transform.determinant() < 0) flipWinding(geometry);
    const material = Array.isArray(mesh.material)
      ? mesh.material.map((m) => copyMaterial(m, textureCopies))
      : copyMaterial(mesh.material, textureCopies);
    const flat = new Mesh(geometry, material);
    flat.name = mesh.name;
    baked.add(flat);
  });
  return baked;
}

/**
 * The name of the part that each mesh of `bakeForExport(root)` comes from, in the same order:
 * the mesh's own name, else that of its nearest named ancestor below `root` ("" when none has
 * one), since the meshes of an imported part carry no name of their own.
 */
export function bakedPartNames(root: Object3D): string[] {
  const names: string[] = [];
  const visit = (object: Object3D, owner: string): void => {
    if ((object as Mesh).isMesh) names.push(object.name || owner);
    const childOwner = object === root ? '' : object.name || owner;
    for (const child of object.children) if (child.visible) visit(child, childOwner);
  };
  visit(root, '');
  return names;
}
