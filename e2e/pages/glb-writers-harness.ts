// A bare page that writes the studio's three kinds of GLB from one model, through the studio's
// own functions and workers, for the glTF validator: the model export, a reduced imported mesh
// and a viewer snapshot. The model's textured mesh is imported from a GLB whose PNG the
// browser encodes.
import { buildInWorker } from '../../web/store/storedBuild';
import { disposeTree } from '../../web/geometry/disposeTree';
import type { AssetRecord, ImportSettings } from '../../web/geometry/importedMesh';
import { importModel } from '../../web/geometry/importModel';
import { reduceAsset } from '../../web/geometry/reduceAsset';
import { texturedGridGlb } from '../../web/geometry/testGlb';
import { binaryStl } from '../../web/geometry/testModels';
import { outputModel, wedgeImport, wedgeTriangles } from '../../web/geometry/testOutputModel';
import { exportModel } from '../../web/library/export';
import { makeSnapshotModel } from '../../web/presentation/snapshotModel';

export type GlbKind = 'model export' | 'reduced mesh' | 'viewer snapshot';

const glbImport: ImportSettings = { format: 'glb', unit: 'm', up: 'y' };

/** A 16 × 16 PNG with a colour ramp, encoded by the browser. */
async function rampPng(): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(16, 16);
  const context = canvas.getContext('2d')!;
  const ramp = context.createLinearGradient(0, 0, 16, 16);
  ramp.addColorStop(0, '#d9480f');
  ramp.addColorStop(1, '#1c7ed6');
  context.fillStyle = ramp;
  context.fillRect(0, 0, 16, 16);
  return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

const toBase64 = (bytes: Uint8Array) => btoa(Array.from(bytes, (byte) => String.fromCharCode(byte)).join(''));
const blobBase64 = async (blob: Blob) => toBase64(new Uint8Array(await blob.arrayBuffer()));

/** Each kind of GLB as base64. */
async function writeAll(): Promise<Record<GlbKind, string>> {
  const wedge = await importModel(new File([binaryStl(wedgeTriangles)], 'wedge.stl'), 'wedge.stl', wedgeImport);
  const panel = await importModel(new File([texturedGridGlb(await rampPng())], 'panel.glb'), 'panel.glb', glbImport);
  const assets: AssetRecord[] = [wedge, panel];
  const doc = outputModel({ wedge: wedge.id, panel: panel.id });
  const model = await buildInWorker(doc, undefined, assets);
  try {
    let exported: Blob | undefined;
    await exportModel(model, doc, 'glb', async (blob) => {
      exported = blob;
      return true;
    });
    const reduced = await reduceAsset(panel, 0.5);
    const snapshot = await makeSnapshotModel(model, new AbortController().signal);
    return {
      'model export': await blobBase64(exported!),
      'reduced mesh': await blobBase64(reduced.source),
      'viewer snapshot': await blobBase64(snapshot),
    };
  } finally {
    disposeTree(model);
  }
}

const harness = { writeAll };

declare global {
  interface Window {
    glbWriters: typeof harness;
  }
}

window.glbWriters = harness;
document.title = 'GLB writers ready';
