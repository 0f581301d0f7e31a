import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The page is served from the built files by the desktop host (its own scheme, root "/")
// and by any static server in a browser; workers are ES modules.
export default defineConfig({
  root: 'web',
  base: '/',
  plugins: [react()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsDir: 'assets',
  },
  worker: { format: 'es' },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173, strictPort: true },
});
