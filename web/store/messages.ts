/** The sentences the library's failures carry; callers show them as they stand. */

export const storageUnavailableMessage = 'Device storage is unavailable. Export a project file to keep your work.';
export const storageBlockedMessage = 'Close other Pelmox tabs to finish updating device storage.';
export const transactionCanceledMessage = 'Storage transaction was canceled.';
export const missingAssetMessage = 'An imported asset is missing. Open a .pelmox package that includes its assets.';
export const assetBudgetMessage = 'This project exceeds the 200 MB asset budget. Split it into smaller projects.';
export const projectMissingMessage = 'Project could not be found.';
export const projectChangedMessage =
  'This project changed in another tab. Reopen it or save your work as a new project copy.';
export const projectNotFoundMessage = 'Project not found.';
