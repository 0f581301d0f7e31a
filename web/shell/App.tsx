import './studio.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { projectSavedElsewhere } from '../ai/acceptProposal';
import { AiReviewDialog } from '../ai/AiReviewDialog';
import { CompareCandidates } from '../ai/CompareCandidates';
import { CreateSection } from '../ai/CreateSection';
import { useAiStudio } from '../ai/useAiStudio';
import { createCommitPath, canRedo, canUndo, moveTo } from '../editing/commitPath';
import { deleteKeyActs, hasOpenDialog } from '../editing/deleteKey';
import { deleteParts } from '../editing/deleteParts';
import { currentRevision } from '../editing/history';
import { HistoryList } from '../editing/HistoryList';
import { editingReadout } from '../editing/partLabels';
import { PartsPanel } from '../editing/PartsPanel';
import {
  narrowScreenQuery,
  pruneSelection,
  scrollsStageAfterChange,
  selectAll,
  selectPart,
  viewSelection,
} from '../editing/selection';
import type { BuiltModel } from '../geometry/build';
import { buildInWorker } from '../geometry/buildInWorker';
import { ProjectSection } from '../library/ProjectSection';
import { listProjects, readAssetSizes, writeAssets } from '../library/store';
import { useProjectWorkspace } from '../library/useProjectWorkspace';
import { countNodes } from '../scene/schema';
import type { PartId, PartPath, SceneDocument } from '../scene/types';
import type { CaptureFunction } from '../viewport/thumbnails';
import { Viewport } from '../viewport/Viewport';
import { EmptyState } from './EmptyState';
import { friendlyError } from './friendlyError';
import { MessageLines } from './MessageLines';
import { MobileNav } from './MobileNav';
import { scrollToTop } from './scrolling';
import { StageHeader } from './StageHeader';
import { StudioHeader } from './StudioHeader';

/** The studio page: the open project, the one running task, and every region of the layout. */
export default function App() {
  const workspace = useProjectWorkspace();
  const currentDoc = currentRevision(workspace.project)?.doc ?? null;
  const projectId = workspace.head?.id ?? null;

  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [selectedIds, setSelectedIds] = useState<PartId[]>([]);
  const [multiSelect, setMultiSelect] = useState(false);
  const [editMode, setEditMode] = useState(false);
  const [rootReady, setRootReady] = useState(false);

  const controlsDisabled = busy || !workspace.ready || workspace.switching;
  const blocked = controlsDisabled || dragging;

  const abortRef = useRef<AbortController | null>(null);
  const editLockRef = useRef(false);
  const pendingSelectionRef = useRef<PartId[] | null>(null);
  const builtRootRef = useRef<BuiltModel | null>(null);
  const builtDocRef = useRef<SceneDocument | null>(null);
  const captureRef = useRef<CaptureFunction | null>(null);
  const panelRef = useRef<HTMLElement>(null);
  const stageRef = useRef<HTMLElement>(null);

  // The AI runs reach the commit path only when they finish, long after it exists.
  const ai = useAiStudio({
    currentDoc,
    projectId,
    selectedIds,
    editMode,
    controlsDisabled,
    dragging,
    abortRef,
    setBusy,
    setError,
    setNotice,
    commitRevision: (revision) => commitPath.commitRevision(revision),
    commitEdit: (proposed, selection, label) => commitPath.commitEdit(proposed, selection, label),
    checkBuildable: (doc, signal) => commitPath.checkBuildable(doc, signal),
    savedElsewhere: (id) => {
      // The version this page last loaded or saved; the library holds what any tab saved last.
      const head = live.current.workspace.head;
      return projectSavedElsewhere(id !== null && head?.id === id ? head.version : null, async () =>
        (await listProjects()).find((record) => record.id === id),
      );
    },
  });
  const reviewPending = ai.proposal !== null;

  // The commit path reads the newest values when it runs, not those of the render that made it.
  const live = useRef({ workspace, currentDoc, controlsDisabled, selectedIds, clearCandidates: ai.clearCandidates });
  live.current = { workspace, currentDoc, controlsDisabled, selectedIds, clearCandidates: ai.clearCandidates };

  const commitPath = useMemo(
    () =>
      createCommitPath({
        controlsDisabled: () => live.current.controlsDisabled,
        editLock: editLockRef,
        setBusy,
        currentDoc: () => live.current.currentDoc,
        latestHistory: () => live.current.workspace.project,
        renderedHistoryEmpty: () => live.current.workspace.project.history.length === 0,
        setProject: (update) => live.current.workspace.setProject(update),
        projectName: () => live.current.workspace.name,
        rename: (name) => live.current.workspace.rename(name),
        pendingSelection: pendingSelectionRef,
        clearCandidates: () => live.current.clearCandidates(),
        setEditMode,
        setError,
        setNotice,
        friendlyError,
        build: buildInWorker,
        readAssetSizes,
        writeAssets,
      }),
    [],
  );

  const selection = useMemo(() => viewSelection(currentDoc, selectedIds), [currentDoc, selectedIds]);

  const onSelect = useCallback(
    (path: PartPath | null, additive: boolean) => {
      setSelectedIds((ids) => selectPart(live.current.currentDoc, ids, path, additive));
      if (path !== null) setEditMode(true);
    },
    [],
  );

  // When the open project changes: a fresh selection, and the edit switch follows the model.
  const hasDoc = currentDoc !== null;
  useEffect(() => {
    setSelectedIds([]);
    setEditMode(live.current.currentDoc !== null);
  }, [projectId]);

  // After every change of the current document: install or prune the selection.
  useEffect(() => {
    const pending = pendingSelectionRef.current;
    pendingSelectionRef.current = null;
    setSelectedIds((ids) => pruneSelection(currentDoc, ids, pending));
    const narrow = globalThis.matchMedia?.(narrowScreenQuery).matches ?? false;
    if (scrollsStageAfterChange(currentDoc !== null, pending !== null, narrow)) scrollToTop(stageRef.current);
  }, [currentDoc]);

  // Keep the project's thumbnail in step with the model the viewport shows.
  useEffect(() => {
    const capture = captureRef.current;
    if (rootReady && currentDoc && builtDocRef.current === currentDoc && capture && projectId) {
      void workspace.refreshThumbnail(capture, currentDoc);
    }
  }, [rootReady, currentDoc, projectId, workspace.refreshThumbnail]);

  // A task still running when the studio goes away is stopped.
  useEffect(() => () => abortRef.current?.abort(), []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // The document and the selection of one and the same render, so a key press between
      // renders never deletes by paths taken from another document.
      const doc = live.current.currentDoc;
      const paths = viewSelection(doc, live.current.selectedIds).selectedPaths;
      const acts = deleteKeyActs(event, {
        libraryOpen: false,
        reviewPending,
        printOpen: false,
        controlsDisabled: live.current.controlsDisabled,
        dragging,
        hasDocument: doc !== null,
        selectedPathCount: paths.length,
        dialogOpen: hasOpenDialog(document),
      });
      if (!acts || !doc) return;
      event.preventDefault();
      try {
        const result = deleteParts(doc, paths);
        void commitPath.commitEdit(result.doc, result.ids, 'Deleted selection');
      } catch (failure) {
        setError(friendlyError(failure));
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [commitPath, dragging, reviewPending]);

  const move = (index: number) => workspace.setProject((latest) => moveTo(latest, index));
  // A jump in the history list leaves any compared results behind; Undo and Redo keep them.
  const jump = (index: number) => {
    move(index);
    ai.clearCandidates();
  };
  const historyLocked = controlsDisabled || dragging;
  const showCandidates = ai.candidates.length > 0;

  return (
    <div className="app">
      {ai.proposal && (
        <AiReviewDialog proposal={ai.proposal} onAccept={ai.acceptProposal} onClose={ai.discardProposal} />
      )}
      <StudioHeader />
      <MobileNav panelRef={panelRef} stageRef={stageRef} />

      <aside className="panel" ref={panelRef}>
        <ProjectSection
          name={workspace.name}
          status={workspace.status}
          error={workspace.error}
          recoveryNotice={workspace.recoveryNotice}
          disabled={controlsDisabled}
          onRename={workspace.rename}
        />

        <h2 className="section-heading">
          01 / CREATE <span className="subtle">Meters · Y up</span>
        </h2>
        <CreateSection
          ai={ai}
          doc={currentDoc}
          selectedIds={selectedIds}
          editMode={editMode}
          onEditMode={setEditMode}
          busy={busy}
          controlsDisabled={controlsDisabled}
          dragging={dragging}
          canStop={controlsDisabled && abortRef.current !== null}
          onStop={() => abortRef.current?.abort()}
          setError={setError}
          setNotice={setNotice}
        />
        <MessageLines error={error} notice={notice} />

        {currentDoc && (
          <PartsPanel
            selection={selection}
            hasRoots={currentDoc.nodes.length > 0}
            multiSelect={multiSelect}
            disabled={blocked}
            onMultiSelect={setMultiSelect}
            onSelect={onSelect}
            onSelectAll={() => setSelectedIds(selectAll(currentDoc))}
          />
        )}

        <HistoryList project={workspace.project} disabled={historyLocked} onJump={jump} />
      </aside>

      <main className="stage" ref={stageRef}>
        <StageHeader
          title={hasDoc ? workspace.name : null}
          partCount={currentDoc ? countNodes(currentDoc.nodes) : 0}
          status={workspace.status}
          canUndo={!historyLocked && canUndo(workspace.project)}
          canRedo={!historyLocked && canRedo(workspace.project)}
          onUndo={() => move(workspace.project.index - 1)}
          onRedo={() => move(workspace.project.index + 1)}
        />

        <div className="canvas-area">
          {showCandidates ? (
            <CompareCandidates candidates={ai.candidates} taskRunning={controlsDisabled} onChoose={ai.choose} />
          ) : (
            <>
              <Viewport
                doc={currentDoc}
                selection={selection.selectedPaths}
                selected={selection.selectedPath ?? undefined}
                onSelect={controlsDisabled ? undefined : onSelect}
                onRoot={(...shown) => {
                  builtRootRef.current = shown[0];
                  builtDocRef.current = shown[0] ? shown[1] : null;
                  setRootReady(shown[0] !== null);
                }}
                onCapture={(capture) => {
                  captureRef.current = capture;
                }}
                onDragging={setDragging}
                disabled={controlsDisabled || selection.selectionLocked}
              />
              {(!currentDoc || currentDoc.nodes.length === 0) && <EmptyState />}
            </>
          )}
        </div>

        <div className="toolbar">
          <span className="viewport-hint">{editingReadout(selection.selectedNode)}</span>
          {showCandidates && (
            <button type="button" disabled={historyLocked} onClick={ai.clearCandidates}>
              Back to model
            </button>
          )}
        </div>
      </main>
    </div>
  );
}
