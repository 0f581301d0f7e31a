import { useCallback, useRef, useState } from 'react';
import type { ImportSettings } from '../geometry/importedMesh';
import { insertImportedModel, type ImportHost } from './insertImportedModel';

/** The studio's model import: the importing flag and `insertImportedModel` bound to the newest host. */
export function useModelImport(host: Omit<ImportHost, 'setImporting'>) {
  const [importing, setImporting] = useState(false);
  const latest = useRef(host);
  latest.current = host;
  const insert = useCallback(
    (file: File, settings: ImportSettings, signal?: AbortSignal) =>
      insertImportedModel({ ...latest.current, setImporting }, file, settings, signal),
    [],
  );
  return { importing, insert };
}
