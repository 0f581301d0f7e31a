import './studio.css';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { projectSavedElsewhere } from '../ai/acceptProposal';
import { AiReviewDialog } from '../ai/AiReviewDialog';
import { CompareCandidates } from '../ai/CompareCandidates';
import { CreateSection } from '../ai/CreateSection';
import { useAiStudio } from '../ai/useAiStudio';
import { createCommitPath, canRedo, canUndo, moveTo } from '../editing/commitPath';
import { insertComponent } from '../editing/componentCopy';
import { ComponentSave } from '../editing/ComponentSave';
import { deleteKeyActs, hasOpenDialog } from '../editing/deleteKey';
import { deleteParts } from '../editing/deleteParts';
import { currentRevision } from '../history/history';
import { HistoryList } from '../editing/HistoryList';
import { ExamplesSection } from '../editing/ExamplesSection';
import { loadExample } from '../editing/exampleLoading';
import { editingReadout } from '../editing/partLabels';
import { MaterialInspector } from '../editing/MaterialInspector';
import { PartColorControl } from '../editing/PartColorControl';
import { PartsPanel } from '../editing/PartsPanel';
import { PrecisionInspector } from '../editing/PrecisionInspector';
import { PrecisionToolbar } from '../editing/PrecisionToolbar';
import { builtPartSize, gizmoSnap, snapStepInUnit } from '../editing/precisionValues';
import { applySceneJson, manualJsonLabel, type SceneJsonHost } from '../editing/sceneJson';
import { SceneJsonEditor } from '../editing/SceneJsonEditor';
import { SelectionTools } from '../editing/SelectionTools';
import { useSceneJsonEditor } from '../editing/useSceneJsonEditor';
import { useSelectionEdits } from '../editing/useSelectionEdits';
import {
  narrowScreenQuery,
  pruneSelection,
  scrollsStageAfterChange,
  selectAll,
  selectPart,
  viewSelection,
} from '../editing/selection';
import type { BuiltModel } from '../geometry/build';
import { applyReduction } from '../import/applyReduction';
import { buildInWorker } from '../store/storedBuild';
import { ImportPanel } from '../import/ImportPanel';
import { MeshPanel } from '../meshgen/MeshPanel';
import { importModel } from '../geometry/importModel';
import { ReductionPanel } from '../import/ReductionPanel';
import { useModelImport } from '../import/useModelImport';
import { LibraryDialog } from '../library/LibraryDialog';
import { ExportButtons } from '../library/ExportButtons';
import { OpenProjectButton } from '../library/OpenProjectButton';
import { ProjectSection } from '../library/ProjectSection';
import { listProjects, readAssetSizes, writeAssets } from '../store/store';
import { useProjectFiles } from '../library/useProjectFiles';
import { useProjectWorkspace } from '../library/useProjectWorkspace';
import { PrintWorkspace } from '../print/PrintWorkspace';
import { usePrintStudio } from '../print/usePrintStudio';
import { countNodes } from '../scene/schema';
import type { PartId, PartPath, SceneDocument } from '../scene/types';
import type { DisplayUnit } from '../scene/units';
import type { ViewName } from '../viewport/framing';
import type { GizmoMode } from '../viewport/selectionDisplay';
import type { CaptureFunction } from '../viewport/thumbnails';
import { Viewport } from '../viewport/Viewport';
import { EmptyState } from './EmptyState';
import { friendlyError } from '../platform/friendlyError';
import { MessageLines } from '../platform/MessageLines';
import { MobileNav } from './MobileNav';
import { scrollToTop } from '../platform/scrolling';
import { StageHeader } from './StageHeader';
import { StudioHeader } from './StudioHeader';
import { useStudioMessages } from './useStudioMessages';

// The presentation dialog, with its renderer and GLB writer, loads the first time it opens.
const PresentationWorkspace = lazy(() => import('../presentation/PresentationWorkspace'));

/** The studio page: the open project, the one running task, and every region of the layout. */
export default function App() {
  const workspace = useProjectWorkspace();
  const currentDoc = currentRevision(workspace.project)?.doc ?? null;
  const projectId = workspace.head?.id ?? null;

  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const { messages, setError, setNotice } = useStudioMessages();
  const [selectedIds, setSelectedIds] = useState<PartId[]>([]);
  const [multiSelect, setMultiSelect] = useState(false);
  const [editMode, setEditMode] = useState(false);
  const [rootReady, setRootReady] = useState(false);
  const [unit, setUnit] = useState<DisplayUnit>('mm');
  const [transformMode, setTransformMode] = useState<GizmoMode>('translate');
  const [cameraView, setCameraView] = useState<ViewName>('perspective');
  const [snapOn, setSnapOn] = useState(false);
  const [snapStep, setSnapStep] = useState(1);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [componentName, setComponentName] = useState('');
  const [presentDoc, setPresentDoc] = useState<SceneDocument | null>(null);

  // The step keeps its number in the new unit, within the longest step that unit allows.
  const changeUnit = (next: DisplayUnit) => {
    setUnit(next);
    setSnapStep((step) => snapStepInUnit(step, next));
  };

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
  const print = usePrintStudio({
    currentDoc,
    project: workspace.project,
    projectName: workspace.name,
    builtRootRef,
    builtDocRef,
    create: workspace.create,
    setError,
    setNotice,
    clearSelection: () => setSelectedIds([]),
    friendlyError,
  });
  const printOpen = print.printParts !== null;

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
  const edits = useSelectionEdits({
    currentDoc,
    selection,
    controlsDisabled,
    commitEdit: (proposed, next, label) => commitPath.commitEdit(proposed, next, label),
    setError,
    friendlyError,
  });
  // Tools that measure the build need the one made from the document they edit.
  const shownRoot = rootReady && builtDocRef.current === currentDoc ? builtRootRef.current : null;
  const { selectedPath } = selection;
  const selectedSize = useMemo(
    () => (shownRoot && selectedPath !== null ? builtPartSize(shownRoot, selectedPath) : null),
    [shownRoot, selectedPath],
  );
  const partToolsDisabled = blocked || shownRoot === null || selection.selectionLocked;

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

  // Another project in place of the open one: the message lines spoke of the one left behind.
  // Heard at the switch itself, so a notice the switching task shows next (an opened file, a
  // repaired copy) stays; clearing the error line clears the notice line with it.
  useEffect(() => workspace.onSwitch(() => setError('')), [workspace.onSwitch, setError]);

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
        libraryOpen,
        reviewPending,
        printOpen,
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
  }, [commitPath, dragging, reviewPending, libraryOpen, printOpen]);

  const move = (index: number) => workspace.setProject((latest) => moveTo(latest, index));
  // A jump in the history list leaves any compared results behind; Undo and Redo keep them.
  const jump = (index: number) => {
    move(index);
    ai.clearCandidates();
  };
  const historyLocked = controlsDisabled || dragging;
  // Examples and the Scene JSON editor put whole documents in as one long task each.
  const sceneJson = useSceneJsonEditor(currentDoc);
  const sceneJsonHost: SceneJsonHost = {
    blocked: () => live.current.controlsDisabled || dragging,
    abortRef,
    setBusy,
    setError,
    setNotice,
    friendlyError,
    currentDoc: () => live.current.currentDoc,
    checkBuildable: (doc, signal) => commitPath.checkBuildable(doc, signal),
    commitRevision: (revision) => commitPath.commitRevision(revision),
    clearCandidates: () => live.current.clearCandidates(),
  };
  const modelImport = useModelImport({
    ...sceneJsonHost,
    historyDocs: () => live.current.workspace.project.history.map((revision) => revision.doc),
    importModel,
    build: buildInWorker,
    readAssetSizes,
    writeAssets,
    pendingSelection: pendingSelectionRef,
  });
  const showCandidates = ai.candidates.length > 0;
  const files = useProjectFiles({
    currentDoc,
    projectName: workspace.name,
    builtRootRef,
    controlsDisabled,
    dragging,
    abortRef,
    setBusy,
    setError,
    setNotice,
    create: workspace.create,
    clearCandidates: ai.clearCandidates,
  });
  const canSaveProject = currentDoc !== null && !blocked && !files.exporting;

  return (
    <div className="app">
      {ai.proposal && (
        <AiReviewDialog proposal={ai.proposal} onAccept={ai.acceptProposal} onClose={ai.discardProposal} />
      )}
      {print.printParts && (
        <PrintWorkspace parts={print.printParts} name={workspace.name} onClose={print.close} onSave={print.saveRepairedCopy} />
      )}
      {libraryOpen && (
        <LibraryDialog
          workspace={workspace}
          disabled={controlsDisabled || dragging}
          onClose={() => setLibraryOpen(false)}
          onInsert={(component) =>
            insertComponent(component, live.current.currentDoc, commitPath.commitEdit, (failure) =>
              setError(friendlyError(failure)),
            )
          }
        />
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
          onOpenLibrary={() => setLibraryOpen(true)}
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
        <MessageLines {...messages} />
        <ImportPanel
          disabled={blocked}
          importing={modelImport.importing}
          onImport={modelImport.insert}
          onError={setError}
          onCancel={() => abortRef.current?.abort()}
        />
        <MeshPanel disabled={blocked} onImport={modelImport.insert} />

        <ExamplesSection disabled={blocked} onLoad={(id) => void loadExample(sceneJsonHost, id)} />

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
        {currentDoc && (
          <SelectionTools
            doc={currentDoc}
            paths={selection.selectedPaths}
            root={shownRoot}
            disabled={blocked || shownRoot === null}
            onEdit={edits.commitResult}
            onError={setError}
          />
        )}
        {currentDoc && (
          <ComponentSave
            doc={currentDoc}
            selection={selection}
            name={componentName}
            onName={setComponentName}
            disabled={blocked}
            rootReady={rootReady}
            task={sceneJsonHost}
            flush={workspace.flush}
          />
        )}
        {selection.selectedNode && selectedPath !== null && (
          <>
            {selection.selectedNode.type === 'mesh' && (
              <p className="help">
                Imported mesh: transform, size, recolor, duplicate, group and export it. Procedural shape parameters and AI shape edits
                do not replace its geometry.
              </p>
            )}
            <PrecisionInspector
              key={selectedPath}
              node={selection.selectedNode}
              base={selectedSize}
              unit={unit}
              disabled={partToolsDisabled}
              onUnit={changeUnit}
              onChange={(change, label) => edits.transformPart(selectedPath, change, label)}
              onError={setError}
              onDuplicate={edits.duplicateSelectedPart}
            />
            {selection.selectedNode.type === 'mesh' && (
              <ReductionPanel
                key={`${selection.selectedNode.id}:${selection.selectedNode.assetId ?? ''}`}
                node={selection.selectedNode}
                disabled={blocked || selection.selectionLocked}
                onApply={(reduced) => applyReduction(commitPath.commitEdit, currentDoc, selectedPath, reduced)}
              />
            )}
            {selection.selectedNode.type !== 'group' && (
              <MaterialInspector
                material={selection.selectedNode.material}
                disabled={blocked || selection.selectionLocked}
                onApply={edits.applyMaterial}
              />
            )}
            <PartColorControl
              node={selection.selectedNode}
              disabled={blocked || selection.selectionLocked}
              onColor={edits.recolorSelectedPart}
            />
          </>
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
        >
          <OpenProjectButton disabled={blocked} onFile={(file) => void files.openFile(file)} />
        </StageHeader>

        {currentDoc && !showCandidates && (
          <PrecisionToolbar
            transformMode={transformMode}
            cameraView={cameraView}
            snapOn={snapOn}
            snapStep={snapStep}
            unit={unit}
            controlsDisabled={controlsDisabled}
            dragging={dragging}
            onTransformMode={setTransformMode}
            onCameraView={setCameraView}
            onSnapOn={setSnapOn}
            onSnapStep={setSnapStep}
          />
        )}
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
                onTransform={edits.transformPart}
                onTransformBatch={edits.transformSelection}
                mode={transformMode}
                snap={gizmoSnap(snapOn, snapStep, unit)}
                view={cameraView}
                disabled={controlsDisabled || selection.selectionLocked}
              />
              {(!currentDoc || currentDoc.nodes.length === 0) && <EmptyState />}
            </>
          )}
          {sceneJson.open && currentDoc && (
            <SceneJsonEditor
              text={sceneJson.text}
              disabled={blocked}
              onText={sceneJson.setText}
              onApply={() => void applySceneJson(sceneJsonHost, sceneJson.text, manualJsonLabel)}
              onClose={sceneJson.close}
            />
          )}
        </div>

        <div className="toolbar">
          <button
            type="button"
            disabled={blocked || shownRoot === null || showCandidates}
            onClick={() => setPresentDoc(currentDoc)}
          >
            Present &amp; share
          </button>
          <button type="button" disabled={blocked || shownRoot === null || showCandidates} onClick={print.open}>
            Prepare to print
          </button>
          <span className="viewport-hint">{editingReadout(selection.selectedNode)}</span>
          <button type="button" disabled={!currentDoc || blocked} onClick={sceneJson.toggle}>
            Scene JSON
          </button>
          <ExportButtons
            canSave={canSaveProject}
            canExportModel={canSaveProject && rootReady && !showCandidates}
            onExport={(kind) => void files.exportCurrentModel(kind)}
          />
          {showCandidates && (
            <button type="button" disabled={historyLocked} onClick={ai.clearCandidates}>
              Back to model
            </button>
          )}
        </div>
      </main>
      {presentDoc && (
        <Suspense fallback={<p className="notice" role="status">Opening presentation…</p>}>
          <PresentationWorkspace doc={presentDoc} onClose={() => setPresentDoc(null)} />
        </Suspense>
      )}
    </div>
  );
}
