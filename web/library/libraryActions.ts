/** How the library dialog runs its buttons: one action at a time, its failure on the dialog's own line. */
import { friendlyError } from '../platform/friendlyError';
import type { ProjectWorkspace } from './workspace';

export const replaceUnsavedQuestion =
  'Replace unsaved changes with the saved project? Save a copy first to keep them.';
export const persistRefusedMessage =
  'This browser did not grant persistent storage. Autosave still works; keep exported backups.';
export const trashCurrentTooltip = 'Open another project before moving the current project to trash';

export interface ActionHooks {
  setBusy(busy: boolean): void;
  setError(text: string): void;
  close(): void;
}

/**
 * Busy while the action runs; on success the dialog closes when the action is one that
 * closes it; a failure shows its message and keeps the dialog open.
 */
export async function runLibraryAction(action: () => Promise<unknown>, closes: boolean, hooks: ActionHooks): Promise<void> {
  hooks.setBusy(true);
  hooks.setError('');
  try {
    await action();
    if (closes) hooks.close();
  } catch (error) {
    hooks.setError(friendlyError(error));
  } finally {
    hooks.setBusy(false);
  }
}

/**
 * Opens a project from its card. Reopening the open project after a failed save would drop
 * the unsaved state, so that asks first; declining opens nothing.
 */
export async function openLibraryProject(
  workspace: Pick<ProjectWorkspace, 'open' | 'error' | 'head'>,
  id: string,
  confirm: (question: string) => boolean,
): Promise<void> {
  if (workspace.error !== '' && workspace.head?.id === id) {
    if (confirm(replaceUnsavedQuestion)) await workspace.open(id, true);
    return;
  }
  await workspace.open(id);
}

export interface PersistentStorage {
  persist(): Promise<boolean>;
}

/** The platform's persistent-storage request, where it offers one. */
export function persistentStorage(): PersistentStorage | null {
  const storage = globalThis.navigator?.storage;
  return typeof storage?.persist === 'function' ? { persist: () => storage.persist() } : null;
}
