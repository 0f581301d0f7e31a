// three-bvh-csg has no exports map, so Node resolves it to its CommonJS build, which loads a
// second copy of three. Benchmarks call this before importing the builder, so that the
// builder gets the library's ES source and the one copy of three, as the bundler gives it.
import { register } from 'node:module';

let registered = false;

export function useCsgSource(): void {
  if (registered) return;
  registered = true;
  const source = new URL('../node_modules/three-bvh-csg/src/index.js', import.meta.url).href;
  const hooks = `export async function resolve(specifier, context, next) {
    return next(specifier === 'three-bvh-csg' ? ${JSON.stringify(source)} : specifier, context);
  }`;
  register(`data:text/javascript,${encodeURIComponent(hooks)}`);
}
