/** What the library dialog shows of the stored lists: filtered cards, dates and the storage line. */
import type { StorageEstimate } from '../store/records';

export type LibraryTab = 'projects' | 'components' | 'recovery';
export const libraryTabs: readonly LibraryTab[] = ['projects', 'components', 'recovery'];

/** At most this many cards are shown at once; the search narrows the rest down. */
export const maxShownItems = 60;

/** "Projects", "Components", "Recovery". */
export function tabLabel(tab: LibraryTab): string {
  return tab.charAt(0).toUpperCase() + tab.slice(1);
}

interface ListedItem {
  name: string;
  deletedAt?: number;
}

/**
 * The items whose trash state matches the switch and whose name contains the search (both
 * in lower case), the first 60 in list order.
 */
export function filterLibraryItems<T extends ListedItem>(items: readonly T[], search: string, showTrash: boolean): T[] {
  const needle = search.toLowerCase();
  return items
    .filter((item) => (item.deletedAt !== undefined) === showTrash && item.name.toLowerCase().includes(needle))
    .slice(0, maxShownItems);
}

/** The local date and time of a stored time stamp. */
export function localDateTime(ms: number): string {
  return new Date(ms).toLocaleString();
}

const megabytes = (bytes: number) => bytes / 1024 / 1024;

/** The footer line about device storage. */
export function storageLine({ usage, quota, persistent }: StorageEstimate): string {
  const quotaText = quota !== 0 ? ` / ${megabytes(quota).toFixed(0)} MB available to this site` : '';
  const keeping = persistent ? 'Persistent storage enabled.' : 'Keep exported backups.';
  return (
    `${megabytes(usage).toFixed(1)} MB of device storage used${quotaText}. ${keeping} ` +
    'Trash retains projects, components and their assets so they can be restored.'
  );
}

export const emptyEstimate: StorageEstimate = { usage: 0, quota: 0, persistent: false };
