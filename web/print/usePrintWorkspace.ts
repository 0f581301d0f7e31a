import { useCallback, useEffect, useRef, useState } from 'react';
import { saveBlob } from '../platform/saveBlob';
import type { PrintReport } from './analyzePrint';
import {
  defaultPrintSettings,
  defaultRepairOptions,
  type PrintAction,
  type PrintPart,
  type PrintSettings,
  type RepairOptions,
} from './printInput';
import type { RepairResult } from './repairPrint';
import { runPrintWorker } from './runPrintWorker';
import { printFileName, printMimeType } from './write3mf';

export const cancelledNotice = 'Cancelled. Your project has not changed.';
export const settingsChangedNotice = 'Settings changed. Run geometry checks again.';

export interface PrintWorkspaceState {
  settings: PrintSettings;
  options: RepairOptions;
  analysis: PrintReport | null;
  repair: RepairResult | null;
  showRepair: boolean;
  running: boolean;
  saving: boolean;
  notice: string;
  error: string;
  /** The report and the parts on show: the repair preview's, or the collected ones. */
  shownReport: PrintReport | null;
  shownParts: readonly PrintPart[];
  run: (action: PrintAction) => Promise<void>;
  cancel: () => void;
  setSetting: <Key extends keyof PrintSettings>(key: Key, value: PrintSettings[Key]) => void;
  setOption: <Key extends keyof RepairOptions>(key: Key, value: RepairOptions[Key]) => void;
  setShowRepair: (shown: boolean) => void;
  saveCopy: () => Promise<boolean>;
}

/**
 * One opening of the print workspace: the profile, the last analysis and repair, and one
 * worker request or save at a time; a newer request supersedes the older one's outcome.
 */
export function usePrintWorkspace(
  parts: readonly PrintPart[],
  name: string,
  onSave: (repair: RepairResult, signal: AbortSignal) => Promise<void>,
): PrintWorkspaceState {
  const [settings, setSettings] = useState<PrintSettings>({ ...defaultPrintSettings });
  const [options, setOptions] = useState<RepairOptions>({ ...defaultRepairOptions });
  const [analysis, setAnalysis] = useState<PrintReport | null>(null);
  const [repair, setRepair] = useState<RepairResult | null>(null);
  const [showRepair, setShowRepair] = useState(false);
  const [running, setRunning] = useState(false);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');
  const current = useRef<AbortController | null>(null);

  const shownRepair = showRepair && repair !== null;
  const shownReport = shownRepair ? repair.report : analysis;
  const shownParts = shownRepair ? repair.parts : parts;

  const latest = useRef({ settings, options, repair, shownRepair });
  latest.current = { settings, options, repair, shownRepair };

  const run = useCallback(
    async (action: PrintAction) => {
      const controller = new AbortController();
      current.current?.abort();
      current.current = controller;
      setRunning(true);
      setError('');
      setNotice('Preparing geometry…');
      const { settings: profile, options: switches, repair: lastRepair, shownRepair: previewShown } = latest.current;
      const exportsPreview = action === 'export' && previewShown && lastRepair !== null;
      try {
        const result = await runPrintWorker<unknown>(
          { action, parts: exportsPreview ? lastRepair.parts : [...parts], settings: profile, options: switches, name },
          controller.signal,
          (text) => {
            if (current.current === controller) setNotice(text);
          },
        );
        if (current.current !== controller) return;
        if (action === 'analyze') {
          setAnalysis(result as PrintReport);
          setRepair(null);
          setShowRepair(false);
          setNotice('Geometry checks complete.');
        } else if (action === 'repair') {
          setRepair(result as RepairResult);
          setShowRepair(true);
          setNotice('Repair preview ready. Your project has not changed.');
        } else {
          const saved = await saveBlob(new Blob([result as Uint8Array<ArrayBuffer>], { type: printMimeType }), printFileName(name, exportsPreview));
          if (current.current !== controller) return;
          setNotice(saved ? '3MF exported. Review orientation, walls, supports and toolpaths in your slicer.' : 'Export cancelled.');
        }
      } catch (failure) {
        if (current.current !== controller) return;
        if (controller.signal.aborted) {
          setNotice(cancelledNotice);
        } else {
          setError(failure instanceof Error ? failure.message : String(failure));
          setNotice('');
        }
      } finally {
        if (current.current === controller) {
          current.current = null;
          setRunning(false);
        }
      }
    },
    [parts, name],
  );

  // Checks run as soon as the workspace opens; closing it stops whatever still runs.
  useEffect(() => {
    void run('analyze');
    return () => current.current?.abort();
  }, [run]);

  const setSetting = useCallback(<Key extends keyof PrintSettings>(key: Key, value: PrintSettings[Key]) => {
    setSettings((previous) => ({ ...previous, [key]: value }));
    setAnalysis(null);
    setRepair(null);
    setShowRepair(false);
    setNotice(settingsChangedNotice);
    setError('');
  }, []);

  const setOption = useCallback(<Key extends keyof RepairOptions>(key: Key, value: RepairOptions[Key]) => {
    setOptions((previous) => ({ ...previous, [key]: value }));
    setRepair(null);
    setShowRepair(false);
  }, []);

  const saveCopy = useCallback(async () => {
    const lastRepair = latest.current.repair;
    if (!lastRepair || lastRepair.changed.length === 0) return false;
    const controller = new AbortController();
    current.current?.abort();
    current.current = controller;
    setSaving(true);
    setError('');
    setNotice('Saving repaired project copy…');
    try {
      await onSave(lastRepair, controller.signal);
      return true;
    } catch (failure) {
      if (current.current === controller) {
        setError(failure instanceof Error ? failure.message : String(failure));
        setNotice('');
      }
      return false;
    } finally {
      if (current.current === controller) {
        current.current = null;
        setSaving(false);
      }
    }
  }, [onSave]);

  return {
    settings,
    options,
    analysis,
    repair,
    showRepair: shownRepair,
    running,
    saving,
    notice,
    error,
    shownReport,
    shownParts,
    run,
    cancel: () => current.current?.abort(),
    setSetting,
    setOption,
    setShowRepair,
    saveCopy,
  };
}
