import { describe, expect, it } from 'vitest';
import { tooLargeMessage } from '../scene/extractJson';
import { buildScene } from '../geometry/build';
import { loadManifold } from '../geometry/loadManifold';
import { lockedPartMessage } from '../scene/operations';
import type { SceneDocument } from '../scene/types';
import { createCommitPath, type CommitContext } from './commitPath';
import { loadExample, quickSamples } from './exampleLoading';
import { emptyHistory, type ProjectHistory } from '../history/history';
import { applySceneJson, manualJsonLabel, noSceneObjectMessage, sceneJsonText, type SceneJsonHost } from './sceneJson';
import { box, scene } from './testScenes';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

/** A studio root in miniature around the real commit path and the real builder. */
function studio(start: ProjectHistory = emptyHistory(), name = 'Untitled project') {
  const state = {
    project: start,
    name,
    busy: [] as boolean[],
    blocked: false,
    error: 'old error',
    candidatesCleared: 0,
    builds: 0,
    buildFailure: null as Error | null,
  };
  const build = async (doc: SceneDocument) => {
    state.builds += 1;
    if (state.buildFailure) throw state.buildFailure;
    return buildScene(doc);
  };
  const context = {
    controlsDisabled: () => state.blocked,
    editLock: { current: false },
    setBusy: () => {},
    currentDoc: () => state.project.history[state.project.index]?.doc ?? null,
    latestHistory: () => state.project,
    renderedHistoryEmpty: () => state.project.history.length === 0,
    setProject: (update) => {
      state.project = update(state.project);
    },
    projectName: () => state.name,
    rename: (next) => {
      state.name = next;
    },
    pendingSelection: { current: null },
    clearCandidates: () => {},
    setEditMode: () => {},
    setError: () => {},
    setNotice: () => {},
    friendlyError: (error) => (error as Error).message,
    build,
    readAssetSizes: async () => [],
    writeAssets: async () => {},
  } satisfies CommitContext;
  const commitPath = createCommitPath(context);
  const host: SceneJsonHost = {
    blocked: () => state.blocked,
    abortRef: { current: null },
    setBusy: (busy) => state.busy.push(busy),
    setError: (text) => {
      state.error = text;
    },
    setNotice: () => {},
    friendlyError: (error) => (error as Error).message,
    currentDoc: context.currentDoc,
    checkBuildable: commitPath.checkBuildable,
    commitRevision: commitPath.commitRevision,
    clearCandidates: () => {
      state.candidatesCleared += 1;
    },
  };
  return { state, host };
}

const historyOf = (...docs: SceneDocument[]): ProjectHistory => ({
  index: docs.length - 1,
  history: docs.map((doc, i) => ({ prompt: `step ${i}`, provider: 'You', ms: 0, doc })),
});

const labels = (project: ProjectHistory) => project.history.map((revision) => revision.prompt);
const current = (project: ProjectHistory) => project.history[project.index]!.doc;

describe('loading an example', () => {
  it('puts the bored block into an empty project as one revision and names the project after it', async () => {
    const { state, host } = studio();
    await expect(loadExample(host, 'boolean')).resolves.toBe(true);
    expect(labels(state.project)).toEqual(['Boolean example']);
    expect(state.project.history[0]!.provider).toBe('You');
    expect(state.name).toBe('Bored block');
    const [block] = current(state.project).nodes;
    expect(block).toMatchObject({ name: 'Block with hole', type: 'boolean', operation: 'subtract', position: [0, 0.5, 0] });
    expect(block!.children).toHaveLength(2);
    expect(new Set([block!.id, ...block!.children!.map((child) => child.id)]).size).toBe(3);
    expect([state.busy, state.error, state.candidatesCleared, state.builds]).toEqual([[true, false], '', 1, 1]);
  });

  it.each(quickSamples.filter((sample) => sample.id !== 'boolean'))(
    'labels the $text sample "$label" and loads its demo scene',
    async ({ id, label, text }) => {
      const { state, host } = studio();
      await loadExample(host, id);
      expect(labels(state.project)).toEqual([label]);
      expect(state.name).toBe(text);
    },
  );

  it('drops the redo tail and names the loaded library example in its label', async () => {
    const { state, host } = studio(historyOf(scene([box('a')]), scene([box('b')]), scene([box('c')])), 'Mine');
    state.project = { ...state.project, index: 0 };
    await loadExample(host, 'robot');
    expect(labels(state.project)).toEqual(['step 0', 'Workshop robot example']);
    expect(state.project.index).toBe(1);
    expect(current(state.project)).toMatchObject({ name: 'Workshop robot' });
    expect(current(state.project).nodes).toHaveLength(17);
    expect(state.name).toBe('Mine');
  });

  it('is refused over a model with a locked part, leaving the history as it was', async () => {
    const start = historyOf(scene([box('keep', { name: 'Keeper', locked: true })]));
    const { state, host } = studio(start);
    await loadExample(host, 'duck');
    expect(state.project).toBe(start);
    expect(state.error).toBe(`${lockedPartMessage}Keeper`);
    expect(state.busy).toEqual([true, false]);
  });

  it('does nothing while the controls are disabled or a drag runs', async () => {
    const { state, host } = studio();
    state.blocked = true;
    await expect(loadExample(host, 'boolean')).resolves.toBe(false);
    await expect(applySceneJson(host, JSON.stringify({ nodes: [] }), manualJsonLabel)).resolves.toBe(false);
    expect([state.project.history.length, state.busy, state.error, state.builds]).toEqual([0, [], 'old error', 0]);
  });
});

describe('applying scene JSON', () => {
  it('applies the fenced block of a pasted reply with prose around it', async () => {
    const { state, host } = studio();
    const text = 'Here it is:\n```json\n{"name": "Pasted", "nodes": [{"type": "sphere"}]}\n```\nEnjoy {not json}';
    await applySceneJson(host, text, manualJsonLabel);
    expect(current(state.project).name).toBe('Pasted');
    expect(current(state.project).nodes.map((node) => node.type)).toEqual(['sphere']);
  });

  it('keeps every part id when only a colour changes', async () => {
    const before = scene([box('a', { name: 'A' }), { id: 'g', type: 'group', children: [box('b')] }]);
    const { state, host } = studio(historyOf(before));
    const edited = JSON.parse(sceneJsonText(before)) as SceneDocument;
    edited.nodes[0]!.material!.color = '#123456';
    await applySceneJson(host, sceneJsonText(edited), manualJsonLabel);
    expect(labels(state.project)).toEqual(['step 0', 'Manual JSON edit']);
    const after = current(state.project);
    expect(after.nodes.map((node) => node.id)).toEqual(['a', 'g']);
    expect(after.nodes[1]!.children!.map((node) => node.id)).toEqual(['b']);
    expect(after.nodes[0]!.material!.color).toBe('#123456');
  });

  it.each([
    ['text over 1,000,000 characters', `{"nodes": []}${' '.repeat(1_000_000)}`, tooLargeMessage],
    ['no JSON object', 'just words', noSceneObjectMessage],
    [
      'a cut-off object',
      '{"nodes": [{"type": "box"}',
      'The Scene JSON is not valid at line 1, column 27: the text ends before every { and [ is closed.',
    ],
    [
      'a missing comma',
      '{\n  "nodes": [\n    {"type": "box"}\n    {"type": "sphere"}\n  ]\n}',
      'The Scene JSON is not valid at line 4, column 5: a comma is expected.',
    ],
    ['a normaliser error', '{"nodes": [{"id": "x", "type": "box"}, {"id": "x", "type": "box"}]}', 'Part IDs must be unique'],
    ['a change to a locked part', '{"nodes": [{"id": "keep", "type": "box", "locked": true, "position": [1, 0, 0]}]}', `${lockedPartMessage}Keeper`],
  ])('shows the message for %s and changes nothing', async (_case, text, message) => {
    const start = historyOf(scene([box('keep', { name: 'Keeper', locked: true })]));
    const { state, host } = studio(start);
    await expect(applySceneJson(host, text, manualJsonLabel)).resolves.toBe(true);
    expect(state.error).toContain(message);
    expect(state.project).toBe(start);
    expect([state.busy, state.builds, state.candidatesCleared]).toEqual([[true, false], 0, 0]);
  });

  it('shows a failure of the test build and commits nothing', async () => {
    const { state, host } = studio();
    state.buildFailure = new Error('Model construction exceeded 20 seconds. Simplify the geometry.');
    await applySceneJson(host, '{"nodes": [{"type": "box"}]}', manualJsonLabel);
    expect(state.error).toBe('Model construction exceeded 20 seconds. Simplify the geometry.');
    expect(state.project.history).toEqual([]);
  });

  it('writes the editor text as two-space JSON, empty without a document', () => {
    const doc = scene([box('a')]);
    expect(sceneJsonText(null)).toBe('');
    expect(sceneJsonText(doc)).toBe(JSON.stringify(doc, null, 2));
    expect(sceneJsonText(doc).split('\n')[1]).toMatch(/^ {2}"version"/);
  });
});
