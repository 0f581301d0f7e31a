/**
 * The manifold-3d WebAssembly module that evaluates booleans, once loaded. Its start-up is
 * asynchronous while building is not, so whoever builds booleans loads it first
 * (`loadManifold`): the build worker before a document that has booleans, a test before its
 * builds. The loader lives apart so that code which only builds never names the module.
 */
import type { ManifoldToplevel } from 'manifold-3d';

export type ManifoldEngine = ManifoldToplevel;

let loaded: ManifoldEngine | undefined;

/** Makes a loaded module the engine of this worker or test run. */
export function useManifoldEngine(engine: ManifoldEngine): void {
  loaded = engine;
}

/** The loaded module; building a boolean before it was loaded is a fault of the caller. */
export function manifoldEngine(): ManifoldEngine {
  if (!loaded) throw new Error('The boolean engine is used before it was loaded.');
  return loaded;
}
