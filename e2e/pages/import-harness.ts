// A bare page for browser scenarios of model import through the real import worker.
import { workerLogs } from './trackWorkers';
import { DataTexture, Mesh, MeshStandardMaterial, MirroredRepeatWrapping, PlaneGeometry, RGBAFormat } from 'three';
import { importModel } from '../../web/geometry/importModel';
import type { AssetRecord, ImportSettings } from '../../web/geometry/importedMesh';
import { exportGlb } from '../../web/geometry/testGlb';
import { binaryStl, gridTriangles } from '../../web/geometry/testModels';

/** A texture record as a scenario sees it: small pixel buffers in full, larger ones summed up. */
export interface TextureSummary {
  slot: string;
  width: number;
  height: number;
  srgb: boolean;
  wrapS: number;
  wrapT: number;
  length: number;
  /** Every byte when there are at most 64. */
  pixels?: number[];
  /** How many distinct RGBA values the pixels hold. */
  colours: number;
}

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
  textures?: TextureSummary[];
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

function textureSummaries(record: AssetRecord): TextureSummary[] {
  return record.primitives.flatMap((primitive) =>
    primitive.materials.flatMap((material) =>
      Object.entries(material.maps ?? {}).map(([slot, texture]) => {
        const colours = new Set<number>();
        const view = new DataView(texture.pixels.buffer, texture.pixels.byteOffset, texture.pixels.byteLength);
        for (let at = 0; at + 4 <= texture.pixels.length; at += 4) colours.add(view.getUint32(at));
        return {
          slot,
          width: texture.width,
          height: texture.height,
          srgb: texture.srgb,
          wrapS: texture.wrapS,
          wrapT: texture.wrapT,
          length: texture.pixels.length,
          ...(texture.pixels.length <= 64 ? { pixels: [...texture.pixels] } : {}),
          colours: colours.size,
        };
      }),
    ),
  );
}

/**
 * A plane whose base colour is a `width` × `height` texture of the given RGBA values (repeated
 * as needed, mirrored repeat), exported as a GLB by three.js in the page, where the exporter can
 * encode PNG.
 */
async function texturedPlaneGlb(width: number, height: number, rgba: number[]): Promise<Uint8Array<ArrayBuffer>> {
  const data = Uint8Array.from({ length: width * height * 4 }, (_, i) => rgba[i % rgba.length]!);
  const texture = new DataTexture(data, width, height, RGBAFormat);
  texture.wrapS = MirroredRepeatWrapping;
  texture.wrapT = MirroredRepeatWrapping;
  texture.needsUpdate = true;
  return exportGlb(new Mesh(new PlaneGeometry(1, 1), new MeshStandardMaterial({ map: texture })));
}

export type HarnessFile =
  | { base64: string }
  | { gridTriangles: number }
  | { texturedPlane: { width: number; height: number; rgba: number[] } };

async function fileBytes(file: HarnessFile): Promise<Uint8Array<ArrayBuffer>> {
  if ('base64' in file) return fromBase64(file.base64);
  if ('gridTriangles' in file) return binaryStl(gridTriangles(file.gridTriangles));
  return texturedPlaneGlb(file.texturedPlane.width, file.texturedPlane.height, file.texturedPlane.rgba);
}

const harness = {
  workers: workerLogs,

  /** Starts an import under `key` of a file given as base64, a generated binary STL, or a GLB exported in the page. */
  start(key: string, file: HarnessFile, name: string, settings: ImportSettings) {
    const controller = new AbortController();
    controllers.set(key, controller);
    const outcome = fileBytes(file)
      .then((bytes) => importModel(new File([bytes], name), name, settings, controller.signal))
      .then(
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
          textures: textureSummaries(record),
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
