/**
 * Project packages (.pelmox): one scene document with the source files of its imported meshes,
 * so that the model can travel to another device. The sources are imported again on reading;
 * an asset id that comes out different is the package's only sign of damage.
 *
 * Layout, integers little-endian: "PELMOX3\n", a 32-bit manifest length, the manifest as
 * compact UTF-8 JSON, then every asset's source file back to back in manifest order.
 */
import { importModel } from '../geometry/importModel';
import type { AssetRecord, ImportSettings } from '../geometry/importedMesh';
import { collectAssetIds } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';
import { readAssets } from '../store/store';

export const packageMagic = 'PELMOX3\n';
export const headerBytes = 12;
export const maxManifestBytes = 1_000_000;
export const maxPackageBytes = 220_200_960;
export const maxPackagedAssets = 300;
const maxNameLength = 100;
export const defaultPackageName = 'Imported project';

export const packageMessages = {
  manifestTooLarge: 'Project metadata exceeds 1 MB.',
  packageTooLarge: 'Project package exceeds 210 MB. Split it into smaller projects.',
  fileSize: 'Choose a valid project package under 210 MB.',
  magic: 'This is not a Pelmox project package.',
  manifest: 'Invalid project package manifest.',
  unsupported: 'Unsupported project package.',
  assetsMismatch: 'Project package assets do not match its scene.',
  asset: 'Invalid packaged asset.',
  checksum: 'Project asset checksum does not match. The package may be damaged.',
  trailing: 'Unexpected data at the end of the project package.',
} as const;

/** One packaged source file, keys in written order. */
export interface ManifestAsset {
  id: string;
  name: string;
  settings: ImportSettings;
  size: number;
}

/** The package's metadata, keys in written order. */
export interface ProjectManifest {
  format: 'pelmox-project';
  version: 1;
  name: string;
  doc: SceneDocument;
  assets: ManifestAsset[];
}

/** What the writer needs of a stored asset. */
export type PackagedAsset = Pick<AssetRecord, 'id' | 'name' | 'settings' | 'source'>;

export interface OpenedPackage {
  name: string;
  doc: SceneDocument;
  assets: AssetRecord[];
}

/** Reads stored assets in the order asked; fails with the library's sentence when one is missing. */
export type PackageAssetReader = (ids: readonly string[]) => Promise<readonly PackagedAsset[]>;
export type AssetImporter = (file: Blob, name: string, settings: ImportSettings, signal?: AbortSignal) => Promise<AssetRecord>;

const cutName = (name: string) => Array.from(name).slice(0, maxNameLength).join('');

/**
 * The package of a document (whose `name` is the project name) as one Blob. The stored source
 * files join the Blob as they are, without being copied into memory.
 */
export async function projectPackage(
  doc: SceneDocument,
  name: string,
  read: PackageAssetReader = readAssets,
): Promise<Blob> {
  const ids = collectAssetIds(doc);
  const records = ids.length > 0 ? await read(ids) : [];
  const manifest: ProjectManifest = {
    format: 'pelmox-project',
    version: 1,
    name: cutName(name),
    doc,
    assets: records.map((record) => ({ id: record.id, name: record.name, settings: record.settings, size: record.source.size })),
  };
  const manifestBytes = new TextEncoder().encode(JSON.stringify(manifest));
  if (manifestBytes.length > maxManifestBytes) throw new Error(packageMessages.manifestTooLarge);
  const header = new Uint8Array(headerBytes);
  header.set(new TextEncoder().encode(packageMagic), 0);
  new DataView(header.buffer).setUint32(8, manifestBytes.length, true);
  const blob = new Blob([header, manifestBytes, ...records.map((record) => record.source)], { type: 'application/octet-stream' });
  if (blob.size > maxPackageBytes) throw new Error(packageMessages.packageTooLarge);
  return blob;
}

type Fields = Partial<Record<string, unknown>>;

const isRecord = (value: unknown): value is Fields => typeof value === 'object' && value !== null && !Array.isArray(value);

const readBytes = async (file: Blob, start: number, end: number) => new Uint8Array(await file.slice(start, end).arrayBuffer());

/** The manifest's fields as far as steps before the asset walk check them. */
async function readManifest(file: Blob): Promise<{ manifest: Fields; entries: unknown[]; end: number }> {
  if (file.size > maxPackageBytes || file.size < headerBytes) throw new Error(packageMessages.fileSize);
  const header = await readBytes(file, 0, headerBytes);
  if (new TextDecoder().decode(header.subarray(0, 8)) !== packageMagic) throw new Error(packageMessages.magic);
  const length = new DataView(header.buffer, header.byteOffset).getUint32(8, true);
  if (length > maxManifestBytes || headerBytes + length > file.size) throw new Error(packageMessages.manifest);
  const end = headerBytes + length;
  const parsed: unknown = JSON.parse(new TextDecoder().decode(await readBytes(file, headerBytes, end)));
  if (
    !isRecord(parsed) ||
    parsed.format !== 'pelmox-project' ||
    parsed.version !== 1 ||
    !Array.isArray(parsed.assets) ||
    parsed.assets.length > maxPackagedAssets
  ) {
    throw new Error(packageMessages.unsupported);
  }
  return { manifest: parsed, entries: parsed.assets, end };
}

function checkEntries(entries: readonly unknown[], assetIds: readonly string[]): Fields[] {
  const referenced = new Set(assetIds);
  const seen = new Set<unknown>();
  const checked: Fields[] = [];
  for (const entry of entries) {
    if (!isRecord(entry) || typeof entry.id !== 'string' || !referenced.has(entry.id) || seen.has(entry.id)) {
      throw new Error(packageMessages.assetsMismatch);
    }
    seen.add(entry.id);
    checked.push(entry);
  }
  if (checked.length !== assetIds.length) throw new Error(packageMessages.assetsMismatch);
  return checked;
}

/**
 * Opens a package: checks its frame and manifest, imports every source again with the
 * settings it was first imported with, and compares each result's id with the packaged one.
 * Reads one slice at a time, never the whole file. Fails at the first failed check; an abort
 * fails with the import's abort error.
 */
export async function readPackage(
  file: Blob,
  signal?: AbortSignal,
  importAsset: AssetImporter = importModel,
): Promise<OpenedPackage> {
  const { manifest, entries, end } = await readManifest(file);
  const doc = normalizeScene(manifest.doc);
  const checked = checkEntries(entries, collectAssetIds(doc));
  const assets: AssetRecord[] = [];
  let offset = end;
  for (const entry of checked) {
    const size = entry.size;
    if (
      typeof size !== 'number' ||
      !Number.isSafeInteger(size) ||
      size <= 0 ||
      offset + size > file.size ||
      typeof entry.name !== 'string' ||
      // Settings that are no object could not even be read by the import.
      !isRecord(entry.settings)
    ) {
      throw new Error(packageMessages.asset);
    }
    const record = await importAsset(file.slice(offset, offset + size), entry.name, entry.settings as unknown as ImportSettings, signal);
    if (record.id !== entry.id) throw new Error(packageMessages.checksum);
    assets.push(record);
    offset += size;
  }
  if (offset !== file.size) throw new Error(packageMessages.trailing);
  const name = typeof manifest.name === 'string' ? cutName(manifest.name) : (doc.name ?? defaultPackageName);
  return { name, doc, assets };
}
