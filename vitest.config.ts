import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// three-bvh-csg ships no exports map; point it at its ES source so that Node
// and the browser both load the one copy of three.
const csgSource = fileURLToPath(new URL('./node_modules/three-bvh-csg/src/index.js', import.meta.url));

export default defineConfig({
  resolve: { alias: { 'three-bvh-csg': csgSource } },
  test: {
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx'],
    environment: 'node',
    // A time limit catches a hang, not slowness (that is for bench/). Tests at the product's
    // limits (half a million triangles, 25 MB downloads, 4096-pixel textures) take a second
    // or two on an idle machine and, seen on a fully loaded one, up to thirty.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
