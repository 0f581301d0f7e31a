import { Zip, ZipDeflate } from 'fflate';
import { analyzePrintTopology, type Vec3 } from './analyzePrint';
import type { PrintPart, PrintSettings, Progress } from './printInput';
import type { MeshTopology } from './topology';

export const notExportableMessage =
  'Resolve open edges, invalid faces and winding issues before 3MF export. Negative shells may be intentional cavities; this workspace cannot classify them.';
export const printMimeType = 'model/3mf';

const declaration = '<?xml version="1.0" encoding="UTF-8"?>';
const description = 'Geometry only. Review in a slicer; no printer settings, supports or printability certification.';

const contentTypes =
  declaration +
  '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>' +
  '</Types>';

const relationships =
  declaration +
  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
  '<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>' +
  '</Relationships>';

/** Characters XML 1.0 cannot hold are dropped; the five markup characters are escaped. */
export function escapeXml(text: string): string {
  return text
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&apos;');
}

/** Shortest text that reads back as the same double; negative zero as "0". */
export function formatNumber(value: number): string {
  return Object.is(value, -0) ? '0' : String(value);
}

/** The saved file's name: runs of other characters become one hyphen. */
export function printFileName(projectName: string, repairPreview: boolean): string {
  const base = projectName === '' ? 'model' : projectName.replace(/[^A-Za-z0-9_-]+/g, '-');
  return base + (repairPreview ? '-repair-preview' : '') + '.3mf';
}

/**
 * UTF-8 text pushed into one deflated ZIP entry in pieces of about `flushAt` characters, so a
 * large model document never exists as one string.
 */
class EntryText {
  private pending = '';
  private readonly encoder = new TextEncoder();
  private static readonly flushAt = 1 << 16;

  constructor(private readonly entry: ZipDeflate) {}

  write(text: string): void {
    this.pending += text;
    if (this.pending.length >= EntryText.flushAt) this.flush(false);
  }

  end(): void {
    this.flush(true);
  }

  private flush(final: boolean): void {
    this.entry.push(this.encoder.encode(this.pending), final);
    this.pending = '';
  }
}

/** One mesh object: the welded vertices moved by the offset and turned +Z up, then the faces as they stand. */
function writeObject(out: EntryText, part: PrintPart, index: number, topology: MeshTopology, [a0, a1, a2]: Vec3): void {
  out.write(`<object id="${index + 1}" type="model" name="${escapeXml(part.name)}" partnumber="${escapeXml(part.id)}"><mesh><vertices>`);
  const { xyz } = topology.vertices;
  // The page's +Y up becomes +Z up, and its +Z becomes −Y.
  for (let i = 0; i < xyz.length; i += 3) {
    const x = xyz[i] as number;
    const y = xyz[i + 1] as number;
    const z = xyz[i + 2] as number;
    out.write(`<vertex x="${formatNumber(x + a0)}" y="${formatNumber(-z + a1)}" z="${formatNumber(y + a2)}"/>`);
  }
  out.write('</vertices><triangles>');
  const { corners } = topology.faces;
  for (let i = 0; i < corners.length; i += 3) out.write(`<triangle v1="${corners[i]}" v2="${corners[i + 1]}" v3="${corners[i + 2]}"/>`);
  out.write('</triangles></mesh></object>');
}

/** A 3MF package of the parts in millimetres, +Z up, placed on the bed when the profile asks for it. */
export function write3mf(parts: readonly PrintPart[], settings: PrintSettings, title: string, progress: Progress): Uint8Array {
  const { report, topologies } = analyzePrintTopology(parts, settings, progress);
  if (!report.exportable) throw new Error(notExportableMessage);
  progress('Packaging 3MF…');
  const { min, max } = report;
  const offset: Vec3 = settings.center
    ? [settings.width / 2 - (min[0] + max[0]) / 2, settings.depth / 2 + (min[2] + max[2]) / 2, -min[1]]
    : [0, 0, 0];

  const chunks: Uint8Array[] = [];
  // fflate reads the clock for the local header and again for the central directory; one time
  // for both keeps them equal when a long write crosses a tick, which readers report as damage.
  const mtime = Date.now();
  const zip = new Zip((error, data) => {
    if (error) throw error;
    chunks.push(data);
  });
  const entry = (name: string) => {
    const file = new ZipDeflate(name, { level: 6 });
    file.mtime = mtime;
    zip.add(file);
    return new EntryText(file);
  };
  for (const [name, text] of [
    ['[Content_Types].xml', contentTypes],
    ['_rels/.rels', relationships],
  ] as const) {
    const out = entry(name);
    out.write(text);
    out.end();
  }

  const model = entry('3D/3dmodel.model');
  model.write(
    declaration +
      '<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">' +
      `<metadata name="Title">${escapeXml(title)}</metadata>` +
      '<metadata name="Application">Pelmox</metadata>' +
      `<metadata name="Description">${description}</metadata><resources>`,
  );
  parts.forEach((part, index) => writeObject(model, part, index, topologies[index] as MeshTopology, offset));
  model.write(`</resources><build>${parts.map((_, index) => `<item objectid="${index + 1}"/>`).join('')}</build></model>`);
  model.end();
  zip.end();

  const bytes = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}
