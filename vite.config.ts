import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

const examplePictureFolder = fileURLToPath(new URL('./web/examples/', import.meta.url));

/**
 * The example models' pictures go out as "/examples/<id>.png". Only the pictures: the folder
 * is part of the source tree, so nothing else in it is copied.
 */
function examplePictures(): Plugin {
  return {
    name: 'example-pictures',
    apply: 'build',
    generateBundle() {
      for (const name of readdirSync(examplePictureFolder).filter((file) => file.endsWith('.png')).sort()) {
        this.emitFile({ type: 'asset', fileName: `examples/${name}`, source: readFileSync(examplePictureFolder + name) });
      }
    },
  };
}

const programIconFile = fileURLToPath(new URL('./icons/icon.ico', import.meta.url));

/** The program's icon as the page's "/favicon.ico", from the development server and in the build. */
function programIcon(): Plugin {
  return {
    name: 'program-icon',
    configureServer(server) {
      server.middlewares.use('/favicon.ico', (_request, response) => {
        response.setHeader('content-type', 'image/x-icon');
        response.end(readFileSync(programIconFile));
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.ico', source: readFileSync(programIconFile) });
    },
  };
}

// The page is served from the built files by the desktop host (its own scheme, root "/")
// and by any static server in a browser; workers are ES modules.
export default defineConfig({
  root: 'web',
  base: '/',
  plugins: [react(), examplePictures(), programIcon()],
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
