import { strToU8, zipSync } from 'fflate';
import { analyzePrint } from './analyzePrint';
import type { PrintPart, PrintSettings, Progress } from './printInput';
import { weldTopology } from './topology';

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

/** A 3MF package of the parts in millimetres, +Z up, placed on the bed when the profile asks for it. */
export function write3mf(parts: readonly PrintPart[], settings: PrintSettings, title: string, progress: Progress): Uint8Array {
  const report = analyzePrint(parts, settings, progress);
  if (!report.exportable) throw new Error(notExportableMessage);
  progress('Packaging 3MF…');
  const { min, max } = report;
  const [a0, a1, a2] = settings.center
    ? [settings.width / 2 - (min[0] + max[0]) / 2, settings.depth / 2 + (min[2] + max[2]) / 2, -min[1]]
    : [0, 0, 0];

  const objects: string[] = [];
  parts.forEach((part, index) => {
    const { vertices, faces } = weldTopology(part.positions, settings.tolerance);
    const out: string[] = [
      `<object id="${index + 1}" type="model" name="${escapeXml(part.name)}" partnumber="${escapeXml(part.id)}"><mesh><vertices>`,
    ];
    // The page's +Y up becomes +Z up, and its +Z becomes −Y.
    for (const [x, y, z] of vertices) {
      out.push(`<vertex x="${formatNumber(x + a0)}" y="${formatNumber(-z + a1)}" z="${formatNumber(y + a2)}"/>`);
    }
    out.push('</vertices><triangles>');
    for (const [v1, v2, v3] of faces) out.push(`<triangle v1="${v1}" v2="${v2}" v3="${v3}"/>`);
    out.push('</triangles></mesh></object>');
    objects.push(out.join(''));
  });
  const items = parts.map((_, index) => `<item objectid="${index + 1}"/>`).join('');
  const model =
    declaration +
    '<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">' +
    `<metadata name="Title">${escapeXml(title)}</metadata>` +
    '<metadata name="Application">Pelmox</metadata>' +
    `<metadata name="Description">${description}</metadata>` +
    `<resources>${objects.join('')}</resources><build>${items}</build></model>`;

  return zipSync(
    {
      '[Content_Types].xml': strToU8(contentTypes),
      '_rels/.rels': strToU8(relationships),
      '3D/3dmodel.model': strToU8(model),
    },
    { level: 6 },
  );
}
