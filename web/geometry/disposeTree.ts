/** Freeing a built tree: every geometry, material and texture it holds. */
import type { Material, Mesh, Object3D, Texture } from 'three';

export function meshMaterials(mesh: Mesh): Material[] {
  return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

/** Every texture that any property of the material holds. */
export function materialTextures(material: Material): Texture[] {
  return Object.values(material).filter((value): value is Texture => (value as Texture | null)?.isTexture === true);
}

/**
 * Frees every mesh's geometry and materials, and each texture once even when several
 * materials share it. Objects without geometry are left as they are.
 */
export function disposeTree(root: Object3D): void {
  const freed = new Set<Texture>();
  root.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    mesh.geometry.dispose();
    for (const material of meshMaterials(mesh)) {
      for (const texture of materialTextures(material)) {
        if (freed.has(texture)) continue;
        freed.add(texture);
        texture.dispose();
      }
      material.dispose();
    }
  });
}
