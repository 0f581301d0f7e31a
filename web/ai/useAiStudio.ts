/**
 * The studio's AI state: provider choice, settings and keys, the prompt and its reference
 * image, compare mode with its candidates, the feature scope (chosen features and the two
 * switches of every edit), and the result that waits for review. Runs go
 * through the studio's one long task and end in the commit path or in a waiting proposal.
 */
import { useEffect, useRef, useState } from 'react';
import type { CommitSelection } from '../editing/commitPath';
import type { Revision } from '../history/history';
import type { PartId, SceneDocument } from '../scene/types';
import { friendlyError } from '../platform/friendlyError';
import { isNative } from '../platform/native';
import { acceptProposal } from './acceptProposal';
import {
  chooseCandidate,
  initialPrompt,
  runPrompt,
  type ChooseHost,
  type LatestProject,
  type RunHost,
} from './aiRun';
import { callProvider } from './callProvider';
import { initialCompareProviders, toggleCompared, type CompareCandidate } from './compare';
import {
  featureDiametersLabel,
  featureLockLabel,
  keepExistingFeatures,
  withFeatureDiameters,
  withFeatureLock,
} from './featureScope';
import { startKeyLoad } from './keyLoad';
import {
  loadProviderSettings,
  loadSelectedProvider,
  patchProviderSettings,
  withLoadedKeys,
  type ProviderSettings,
  type ProviderSettingsPatch,
} from './providerSettings';
import { getProvider, type ProviderId } from './providers';
import { attachReferenceImage, type ReferenceImage } from './referenceImage';
import type { ReviewProposal } from './runResult';

/** What the AI runs need of the studio root. */
export interface AiStudioHost {
  currentDoc: SceneDocument | null;
  projectId: string | null;
  selectedIds: readonly PartId[];
  editMode: boolean;
  /** Busy, workspace not ready, or switching projects. */
  controlsDisabled: boolean;
  dragging: boolean;
  abortRef: { current: AbortController | null };
  setBusy(busy: boolean): void;
  setError(text: string): void;
  setNotice(text: string): void;
  commitRevision(revision: Revision): void;
  /** The commit path of manual edits: refused while busy, rebased, test-built, appended. */
  commitEdit(proposed: SceneDocument, selection: CommitSelection, label: string): Promise<boolean>;
  checkBuildable(doc: SceneDocument, signal?: AbortSignal): Promise<SceneDocument>;
  /** Another window or tab has saved the project since this page last loaded or saved it. */
  savedElsewhere(projectId: string | null): Promise<boolean>;
}

export function useAiStudio(host: AiStudioHost) {
  const [provider, setProvider] = useState<ProviderId>(() => loadSelectedProvider());
  const [providerSettings, setProviderSettings] = useState(() => loadProviderSettings());
  // The desktop keeps the run and provider controls waiting for the saved keys.
  const [keysReady, setKeysReady] = useState(!isNative);
  const [serverKey, setServerKey] = useState(false);
  const [prompt, setPrompt] = useState(initialPrompt);
  const [referenceImage, setReferenceImage] = useState<ReferenceImage | null>(null);
  const [compare, setCompare] = useState(false);
  const [compareProviders, setCompareProviders] = useState<readonly ProviderId[]>(initialCompareProviders);
  const [candidates, setCandidates] = useState<readonly CompareCandidate[]>([]);
  const [proposal, setProposal] = useState<ReviewProposal | null>(null);
  // The feature scope panel: chosen features override the selection as an edit's scope.
  const [chosenFeatureIds, setChosenFeatureIds] = useState<readonly PartId[]>([]);
  const [preservePlacement, setPreservePlacement] = useState(true);
  const [allowStructure, setAllowStructure] = useState(false);

  // The newest document and open project, for checks made after a run's awaits.
  const latestRef = useRef<LatestProject>({ doc: host.currentDoc, projectId: host.projectId });
  latestRef.current = { doc: host.currentDoc, projectId: host.projectId };

  // Chosen features that a change of document (or project) removed are dropped.
  useEffect(() => {
    setChosenFeatureIds((ids) => keepExistingFeatures(host.currentDoc, ids));
  }, [host.currentDoc]);

  const { setError } = host;
  useEffect(
    () =>
      startKeyLoad({
        onKeys: (keys) => setProviderSettings((settings) => withLoadedKeys(settings, keys)),
        onServerKey: setServerKey,
        onError: setError,
        onReady: () => setKeysReady(true),
      }),
    [setError],
  );

  // Results made for one project never follow the user into another.
  useEffect(() => {
    setCandidates([]);
    setProposal(null);
  }, [host.projectId]);

  const proposalWaiting = proposal !== null;
  // A waiting change is accepted or rejected before another run or choice.
  const blocked = () => host.controlsDisabled || host.dragging || proposalWaiting;

  const run = () => {
    const runHost: RunHost = {
      blocked,
      abortRef: host.abortRef,
      setBusy: host.setBusy,
      setError: host.setError,
      setNotice: host.setNotice,
      friendlyError,
      callProvider,
      checkBuildable: host.checkBuildable,
      now: () => performance.now(),
      setCandidates: (update) => setCandidates((list) => update(list)),
      setProposal,
      commitRevision: host.commitRevision,
      latest: () => latestRef.current,
    };
    void runPrompt(
      {
        chosenFeatureIds,
        preservePlacement,
        allowStructure,
        prompt,
        editMode: host.editMode,
        current: host.currentDoc,
        projectId: host.projectId,
        selectedIds: host.selectedIds,
        image: referenceImage?.data ?? null,
        providerSettings,
        native: isNative,
        serverKey,
        compare,
        compareProviders,
        provider,
        keysReady,
      },
      runHost,
    );
  };

  const choose = (candidate: CompareCandidate) => {
    const chooseHost: ChooseHost = {
      // The choose buttons stay usable during a gizmo drag; only a task or a waiting change stops them.
      blocked: () => host.controlsDisabled || proposalWaiting,
      latest: () => latestRef.current,
      setProposal,
      commitRevision: host.commitRevision,
      setCandidates: (update) => setCandidates((list) => update(list)),
      setError: host.setError,
      friendlyError,
    };
    chooseCandidate(candidate, chooseHost);
  };

  const accept = () =>
    acceptProposal(proposal, {
      latest: () => latestRef.current,
      savedElsewhere: host.savedElsewhere,
      checkBuildable: (doc) => host.checkBuildable(doc),
      commitRevision: host.commitRevision,
      clearCandidates: () => setCandidates([]),
      setNotice: host.setNotice,
    });

  /** Locks and diameters are manual edits: one revision each, the selection kept. */
  const editFeatures = (edit: (doc: SceneDocument) => SceneDocument, label: string) => {
    const doc = latestRef.current.doc;
    if (!doc) return;
    let proposed: SceneDocument;
    try {
      proposed = edit(doc);
    } catch (error) {
      host.setError(friendlyError(error));
      return;
    }
    void host.commitEdit(proposed, host.selectedIds, label);
  };
  const lockFeature = (id: PartId, locked: boolean) =>
    editFeatures((doc) => withFeatureLock(doc, id, locked), featureLockLabel(locked));
  const setFeatureDiameters = (ids: readonly PartId[], millimeters: number) =>
    editFeatures((doc) => withFeatureDiameters(doc, ids, millimeters), featureDiametersLabel(millimeters));

  const attachImage = (file: File | null | undefined) =>
    attachReferenceImage(file, { setReferenceImage, setError: host.setError, friendlyError });

  const settings: Readonly<ProviderSettings> = providerSettings.get(provider) ?? {
    model: getProvider(provider).defaultModel,
    baseUrl: '',
    apiKey: '',
  };

  return {
    provider,
    settings,
    keysReady,
    serverKey,
    prompt,
    referenceImage,
    compare,
    compareProviders,
    candidates,
    proposal,
    chosenFeatureIds,
    setChosenFeatureIds,
    preservePlacement,
    setPreservePlacement,
    allowStructure,
    setAllowStructure,
    lockFeature,
    setFeatureDiameters,
    selectProvider: setProvider,
    updateSettings: (id: ProviderId, patch: ProviderSettingsPatch) =>
      setProviderSettings((current) => patchProviderSettings(current, id, patch)),
    setPrompt,
    attachImage,
    removeImage: () => setReferenceImage(null),
    setCompare,
    toggleCompared: (id: ProviderId, ticked: boolean) => setCompareProviders((list) => toggleCompared(list, id, ticked)),
    run,
    choose,
    clearCandidates: () => setCandidates([]),
    acceptProposal: accept,
    discardProposal: () => setProposal(null),
  };
}

export type AiStudio = ReturnType<typeof useAiStudio>;
