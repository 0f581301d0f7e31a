/** Loading the boolean engine's WebAssembly, once per worker or test run. */
import { useManifoldEngine, type ManifoldEngine } from './manifoldEngine';

export const manifoldLoadMessage = 'Booleans are unavailable: the geometry engine did not load.';

let loading: Promise<ManifoldEngine> | undefined;

/**
 * Loads the module once and makes it the engine. The module finds its binary beside its own
 * script: the bundler emits both and rewrites the address, and Node reads the file.
 */
export function loadManifold(): Promise<ManifoldEngine> {
  loading ??= (async () => {
    try {
      const { default: create } = await import('manifold-3d');
      const engine = await create();
      engine.setup();
      useManifoldEngine(engine);
      return engine;
    } catch (cause) {
      loading = undefined;
      throw new Error(manifoldLoadMessage, { cause });
    }
  })();
  return loading;
}
