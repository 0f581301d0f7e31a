import { useRef, useState, type RefObject } from 'react';
import type { ProjectHistory } from '../history/history';
import type { BuiltModel } from '../geometry/build';
import { buildInWorker } from '../store/storedBuild';
import { disposeTree } from '../geometry/disposeTree';
import type { AssetRecord } from '../geometry/importedMesh';
import { abortError } from '../geometry/workerJob';
import type { SceneDocument } from '../scene/types';
import { collectPrintParts } from './collectPrintParts';
import type { PrintPart } from './printInput';
import type { RepairResult } from './repairPrint';
import { buildRepairedCopy, repairedHistory, savedCopyNotice, sourceChangedMessage } from './repairedCopy';
import { cancelledMessage } from './runPrintWorker';

export interface PrintStudioHost {
  currentDoc: SceneDocument | null;
  project: ProjectHistory;
  projectName: string;
  /** The viewport's built model and the document it was built from. */
  builtRootRef: RefObject<BuiltModel | null>;
  builtDocRef: RefObject<SceneDocument | null>;
  create: (name: string, history: ProjectHistory, assets: readonly AssetRecord[]) => Promise<void>;
  setError: (text: string) => void;
  setNotice: (text: string) => void;
  clearSelection: () => void;
  friendlyError: (failure: unknown) => string;
}

/** The studio's side of printing: opening the workspace on the shown model, and saving a repaired copy. */
export function usePrintStudio(host: PrintStudioHost) {
  const [printParts, setPrintParts] = useState<PrintPart[] | null>(null);
  const live = useRef(host);
  live.current = host;

  const open = () => {
    const { currentDoc, builtRootRef, builtDocRef, setError } = live.current;
    const model = builtRootRef.current;
    if (!currentDoc || !model || builtDocRef.current !== currentDoc) return;
    try {
      const parts = collectPrintParts(model, currentDoc);
      setError('');
      setPrintParts(parts);
    } catch (failure) {
      setError(live.current.friendlyError(failure));
    }
  };

  const saveRepairedCopy = async (repair: RepairResult, signal: AbortSignal): Promise<void> => {
    const { currentDoc, builtRootRef, builtDocRef } = live.current;
    const model = builtRootRef.current;
    if (!currentDoc || !model || builtDocRef.current !== currentDoc) throw new Error(sourceChangedMessage);
    const copy = await buildRepairedCopy(currentDoc, model, repair, signal);
    disposeTree(await buildInWorker(copy.doc, signal, copy.assets));
    if (signal.aborted) throw abortError(cancelledMessage);
    const { project, projectName, create, clearSelection, setNotice } = live.current;
    await create(projectName + ' repaired', repairedHistory(project, copy.doc), copy.assets);
    clearSelection();
    setNotice(savedCopyNotice);
  };

  return { printParts, open, close: () => setPrintParts(null), saveRepairedCopy };
}
