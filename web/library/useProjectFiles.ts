import { useRef, useState, type RefObject } from 'react';
import type { ProjectHistory } from '../history/history';
import type { BuiltModel } from '../geometry/build';
import { buildInWorker } from '../store/storedBuild';
import type { AssetRecord } from '../geometry/importedMesh';
import type { SceneDocument } from '../scene/types';
import { friendlyError } from '../platform/friendlyError';
import { isNative } from '../platform/native';
import { runStudioTask } from '../platform/studioTask';
import type { ExportKind } from './export';
import { openCanceledNotice, openProjectFile, projectOpenedNotice } from './openProjectFile';

export interface ProjectFilesHost {
  currentDoc: SceneDocument | null;
  /** The open project's name, which exported files and packages carry. */
  projectName: string;
  builtRootRef: RefObject<BuiltModel | null>;
  controlsDisabled: boolean;
  dragging: boolean;
  abortRef: { current: AbortController | null };
  setBusy(busy: boolean): void;
  setError(text: string): void;
  setNotice(text: string): void;
  create(name: string, history: ProjectHistory, assets: readonly AssetRecord[]): Promise<void>;
  clearCandidates(): void;
}

export interface ProjectFiles {
  exporting: boolean;
  exportCurrentModel(kind: ExportKind): Promise<void>;
  openFile(file: File | undefined): Promise<void>;
}

const savedNotice = isNative ? 'Export completed.' : 'Download started.';
const exportCanceledNotice = 'Export canceled.';

/** The document as exported: its name is the project's, keys in document order. */
function namedDocument(doc: SceneDocument, name: string): SceneDocument {
  return { version: doc.version, ...(name ? { name } : {}), units: doc.units, nodes: doc.nodes };
}

/** The footer's exports and "Open project": model files out, project files in. */
export function useProjectFiles(host: ProjectFilesHost): ProjectFiles {
  const [exporting, setExporting] = useState(false);
  // Handlers read the newest values when they run, not those of the render that made them.
  const live = useRef(host);
  live.current = host;
  const exportingRef = useRef(false);

  async function exportCurrentModel(kind: ExportKind): Promise<void> {
    const { currentDoc, projectName, builtRootRef, setError, setNotice } = live.current;
    if (!currentDoc || exportingRef.current) return;
    exportingRef.current = true;
    setExporting(true);
    setError('');
    try {
      const { exportModel } = await import('./export');
      const saved = await exportModel(builtRootRef.current, namedDocument(currentDoc, projectName), kind);
      setNotice(saved ? savedNotice : exportCanceledNotice);
    } catch (error) {
      setError(friendlyError(error));
    } finally {
      exportingRef.current = false;
      setExporting(false);
    }
  }

  async function openFile(file: File | undefined): Promise<void> {
    if (!file) return;
    const taskHost = {
      blocked: () => live.current.controlsDisabled || live.current.dragging,
      abortRef: live.current.abortRef,
      setBusy: live.current.setBusy,
      setError: live.current.setError,
      setNotice: live.current.setNotice,
      friendlyError,
    };
    await runStudioTask(taskHost, { cancellable: true, cancelledNotice: openCanceledNotice }, async (signal) => {
      await openProjectFile(file, signal, {
        readPackage: async (packageFile, packageSignal) => (await import('./package')).readPackage(packageFile, packageSignal),
        build: buildInWorker,
        create: (name, history, assets) => live.current.create(name, history, assets),
      });
      live.current.clearCandidates();
      live.current.setNotice(projectOpenedNotice);
    });
  }

  return { exporting, exportCurrentModel, openFile };
}
