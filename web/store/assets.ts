/** Asset rules of the library: which assets a history uses, replacement, and the budget. */
import type { ProjectHistory } from '../history/history';
import { collectAssetIds } from '../scene/addressing';
import { assetBudgetBytes } from '../scene/limits';
import { assetSizeIndex, requestResult } from './database';
import { assetBudgetMessage, missingAssetMessage } from './messages';
import type { AssetRecord } from './records';

/** Distinct asset ids of every revision's document, in revision order, first occurrence kept. */
export function historyAssetIds(project: ProjectHistory): string[] {
  const ids = new Set<string>();
  for (const revision of project.history) {
    for (const id of collectAssetIds(revision.doc)) ids.add(id);
  }
  return [...ids];
}

function materialVersion(record: { materialVersion?: unknown }): number {
  return typeof record.materialVersion === 'number' ? record.materialVersion : 0;
}

/**
 * Stores each record unless an asset with its id is stored already with the same or a
 * newer material version; the stored record then stays exactly as it is.
 */
export async function storeAssets(assets: IDBObjectStore, records: readonly AssetRecord[]): Promise<void> {
  for (const record of records) {
    const present = (await requestResult(assets.count(record.id))) > 0;
    const stored = present ? await requestResult<AssetRecord | undefined>(assets.get(record.id)) : undefined;
    if (!stored || materialVersion(record) > materialVersion(stored)) await requestResult(assets.put(record));
  }
}

/**
 * The stored size of one asset, read from the size index rather than the record.
 * Fails when the asset is not stored; a record without a usable size counts as too large.
 */
export async function storedAssetSize(assets: IDBObjectStore, id: string): Promise<number> {
  const range = IDBKeyRange.bound([id], [id, []]);
  const cursor = await requestResult(assets.index(assetSizeIndex).openKeyCursor(range));
  if (cursor) {
    const bytes = (cursor.key as [string, unknown])[1];
    return typeof bytes === 'number' && bytes >= 0 ? bytes : Number.POSITIVE_INFINITY;
  }
  if ((await requestResult(assets.count(id))) === 0) throw new Error(missingAssetMessage);
  return Number.POSITIVE_INFINITY;
}

/** Every id must be stored and their sizes together must stay within the asset budget. */
export async function checkAssetBudget(assets: IDBObjectStore, ids: readonly string[]): Promise<void> {
  let total = 0;
  for (const id of ids) total += await storedAssetSize(assets, id);
  if (total > assetBudgetBytes) throw new Error(assetBudgetMessage);
}
