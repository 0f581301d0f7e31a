// A bare page for browser scenarios of model import through the real import worker.
import { workerLogs } from './trackWorkers';
import { importModel } from '../../web/geometry/importModel';
import type { ImportSettings } from '../../web/geometry/importedMesh';
import { binaryStl, gridTriangles } from '../../web/geometry/testModels';

export interface ImportOutcome {
  ok: boolean;
  /** For a success: the record without its typed arrays. */
  triangles?: number;
  primitives?: number;
  id?: string;
  name?: string;
  settings?: ImportSettings;
  sourceSize?: number;
  sourceDigest?: string;
  bytes?: number;
  /** For a failure. */
  errorName?: string;
  message?: string;
}

const imports = new Map<string, Promise<ImportOutcome>>();
const controllers = new Map<string, AbortController>();

async function sha256(blob: Blob): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

const harness = {
  workers: workerLogs,

  /** Starts an import under `key` of a file given as base64, or of a generated binary STL of `triangles`. */
  start(key: string, file: { base64: string } | { gridTriangles: number }, name: string, settings: ImportSettings) {
    const bytes = 'base64' in file ? fromBase64(file.base64) : binaryStl(gridTriangles(file.gridTriangles));
    const controller = new AbortController();
    controllers.set(key, controller);
    const outcome = importModel(new File([bytes], name), name, settings, controller.signal).then(
      async (record): Promise<ImportOutcome> => ({
        ok: true,
        triangles: record.triangles,
        primitives: record.primitives.length,
        id: record.id,
        name: record.name,
        settings: record.settings,
        sourceSize: record.source.size,
        sourceDigest: await sha256(record.source),
        bytes: record.bytes,
      }),
      (error: Error): ImportOutcome => ({ ok: false, errorName: error.name, message: error.message }),
    );
    imports.set(key, outcome);
  },

  abort(key: string) {
    controllers.get(key)?.abort();
  },

  outcome(key: string): Promise<ImportOutcome> | undefined {
    return imports.get(key);
  },

  /** Whether the import under `key` has ended, without waiting for it. */
  async settled(key: string): Promise<boolean> {
    const pending = Symbol('pending');
    const outcome = imports.get(key);
    return outcome !== undefined && (await Promise.race([outcome, Promise.resolve(pending)])) !== pending;
  },
};

declare global {
  interface Window {
    importHarness: typeof harness;
  }
}

window.importHarness = harness;
document.title = 'Import harness ready';
