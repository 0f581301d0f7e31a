/**
 * The manifold-3d WebAssembly module that evaluates booleans. Its start-up is asynchronous
 * while building is not, so whoever builds booleans loads it first, once: the build worker
 * before building a document that has booleans, a test before its builds.
 */
import type { ManifoldToplevel } from 'manifold-3d';

export type ManifoldEngine = ManifoldToplevel;

export const manifoldLoadMessage = 'Booleans are unavailable: the geometry engine did not load.';

let loading: Promise<ManifoldEngine> | undefined;
let loaded: ManifoldEngine | undefined;

/**
 * Loads the module once and resolves with it. The module finds its binary beside its own
 * script: the bundler emits both and rewrites the address, and Node reads the file.
 */
export function loadManifold(): Promise<ManifoldEngine> {
  loading ??= (async () => {
    try {
      const { default: create } = await import('manifold-3d');
      const engine = await create();
      engine.setup();
      loaded = engine;
      return engine;
    } catch (cause) {
      loading = undefined;
      throw new Error(manifoldLoadMessage, { cause });
    }
  })();
  return loading;
}

/** The loaded module; building a boolean before `loadManifold` has resolved is a fault of the caller. */
export function manifoldEngine(): ManifoldEngine {
  if (!loaded) throw new Error('The boolean engine is used before it was loaded.');
  return loaded;
}
