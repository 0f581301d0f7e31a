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
  },
});
