/**
 * The GLB front end of model import: the file is checked and reduced first, then three.js's glTF
 * reader reads the reduced copy, fetching nothing, with embedded textures decoded under budgets.
 */
import { Group, LoadingManager, type Object3D } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { embeddedTexturesPlugin, type ImageDecoder } from './glbTextures';
import { sanitizeGlb } from './glbSanitize';

/** A loading manager that refuses every URL, so that a file can never make the page fetch anything. */
export function refusingManager(): LoadingManager {
  const manager = new LoadingManager();
  manager.setURLModifier(() => {
    throw new Error('External resources cannot be loaded during import.');
  });
  return manager;
}

/** Checks and reads a GLB into its default scene; the caller owns and frees the tree. */
export async function loadGlb(buffer: ArrayBuffer, decode: ImageDecoder): Promise<Object3D> {
  const glb = sanitizeGlb(new Uint8Array(buffer));
  const loader = new GLTFLoader(refusingManager()).register(embeddedTexturesPlugin(glb, decode));
  const gltf = await loader.parseAsync(glb.buffer, '');
  return gltf.scene ?? new Group();
}
