/**
 * The viewer file (".pelmoxview"): a read-only snapshot of a model as one file. Layout, integers
 * little-endian: the magic "PXVIEW1" and a line feed, a 32-bit metadata length, compact UTF-8
 * JSON metadata {version, title, settings, camera}, then one GLB.
 */
import { maxModelFileBytes } from '../scene/limits';
import { sanitizePresentationSettings, sanitizeViewerCamera, type PresentationSettings, type ViewerCamera } from './settings';

export interface ViewerSnapshot {
  /** At most 100 UTF-16 code units. */
  title: string;
  settings: PresentationSettings;
  camera?: ViewerCamera;
  /** The GLB bytes. */
  model: Blob;
}

export const viewerFileVersion = 1;
export const maxTitleLength = 100;
export const defaultSnapshotTitle = 'Shared model';
export const maxMetaBytes = 4096;
const minMetaBytes = 2;
/** The smallest GLB header a reader lets through to the import. */
const minModelBytes = 12;
const headerBytes = 12;
/**
 * Below this a file is refused for its size alone. It leaves out the metadata on purpose: a
 * 24- or 25-byte file is not too small to be told what is wrong with it (no magic, or metadata
 * that leaves no room for a model).
 */
export const minViewerFileBytes = headerBytes + minModelBytes;
export const maxViewerFileBytes = headerBytes + maxMetaBytes + maxModelFileBytes;

const magic = new TextEncoder().encode('PXVIEW1\n');

export const viewerFileMessages = {
  size: 'Choose a Pelmox viewer file under 25 MB.',
  magic: 'This is not a Pelmox viewer file.',
  metadata: 'Invalid viewer metadata.',
  unsupported: 'Unsupported viewer snapshot.',
  model: 'Viewer model exceeds 25 MB.',
  writeLimit: 'Viewer snapshot exceeds its size limit.',
} as const;

/** The title as written: trimmed, cut to 100 code units, "Shared model" when nothing is left. */
export function snapshotTitle(title: string): string {
  return title.trim().slice(0, maxTitleLength) || defaultSnapshotTitle;
}

export async function writeViewerFile(snapshot: ViewerSnapshot): Promise<Blob> {
  // Built field by field so that the key order is fixed and no stray field travels along.
  const meta: Record<string, unknown> = {
    version: viewerFileVersion,
    title: snapshotTitle(snapshot.title),
    settings: sanitizePresentationSettings(snapshot.settings),
  };
  const camera = sanitizeViewerCamera(snapshot.camera);
  if (camera) meta.camera = camera;
  const metaBytes = new TextEncoder().encode(JSON.stringify(meta));
  const modelBytes = snapshot.model.size;
  if (metaBytes.length > maxMetaBytes || modelBytes === 0 || modelBytes > maxModelFileBytes) {
    throw new Error(viewerFileMessages.writeLimit);
  }
  const header = new Uint8Array(headerBytes);
  header.set(magic);
  new DataView(header.buffer).setUint32(magic.length, metaBytes.length, true);
  return new Blob([header, metaBytes, snapshot.model], { type: 'application/octet-stream' });
}

function hasMagic(bytes: Uint8Array): boolean {
  return magic.every((byte, index) => bytes[index] === byte);
}

/** The metadata's JSON value; text that is no JSON is invalid metadata, not the parser's words. */
function parsedMetadata(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(viewerFileMessages.metadata);
  }
}

/** Reads a viewer file; every failure is an error whose message is the sentence to show. */
export async function readViewerFile(file: Blob): Promise<ViewerSnapshot> {
  if (file.size < minViewerFileBytes || file.size > maxViewerFileBytes) throw new Error(viewerFileMessages.size);
  const header = new Uint8Array(await file.slice(0, headerBytes).arrayBuffer());
  if (!hasMagic(header)) throw new Error(viewerFileMessages.magic);
  const metaLength = new DataView(header.buffer).getUint32(magic.length, true);
  if (metaLength > maxMetaBytes || metaLength < minMetaBytes || metaLength + headerBytes + minModelBytes > file.size) {
    throw new Error(viewerFileMessages.metadata);
  }
  const metaText = new TextDecoder().decode(await file.slice(headerBytes, headerBytes + metaLength).arrayBuffer());
  const meta = parsedMetadata(metaText);
  const fields = typeof meta === 'object' && meta !== null ? (meta as Record<string, unknown>) : {};
  const { version, title } = fields;
  if (version !== viewerFileVersion || typeof title !== 'string' || title.length > maxTitleLength) {
    throw new Error(viewerFileMessages.unsupported);
  }
  const model = file.slice(headerBytes + metaLength, file.size, 'model/gltf-binary');
  if (model.size > maxModelFileBytes) throw new Error(viewerFileMessages.model);
  const snapshot: ViewerSnapshot = { title, settings: sanitizePresentationSettings(fields.settings), model };
  const camera = sanitizeViewerCamera(fields.camera);
  if (camera) snapshot.camera = camera;
  return snapshot;
}
