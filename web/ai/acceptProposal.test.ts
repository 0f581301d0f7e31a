import { describe, expect, it, vi } from 'vitest';
import { box, nodeById, scene } from '../editing/testScenes';
import { diffScenes } from '../scene/operations';
import type { SceneDocument } from '../scene/types';
import { acceptedNotice, acceptProposal, projectSavedElsewhere, type AcceptHost } from './acceptProposal';
import type { LatestProject } from './aiRun';
import type { ReviewProposal } from './runResult';

const stale = 'This preview is stale because the project changed. Request a fresh proposal.';
const red = { color: '#ff0000', metalness: 0, roughness: 0.5, opacity: 1 };

const base = scene([box('a'), box('b')], { name: 'Blocks' });
const proposed = scene([box('a', { material: red }), box('b')], { name: 'Blocks' });
const proposal: ReviewProposal = {
  base,
  projectId: 'p1',
  operations: diffScenes(base, proposed),
  revision: { prompt: 'make a red', provider: 'Demo (offline, no key) · demo', ms: 420, doc: proposed },
  scope: 'Whole model, respecting locks',
};

interface Options {
  latest?: LatestProject;
  /** Runs while the test build is under way. */
  duringBuild?: (host: { latest: LatestProject }) => void;
  build?: () => Promise<void>;
  savedElsewhere?: boolean;
}

function harness({ latest = { doc: base, projectId: 'p1' }, duringBuild, build, savedElsewhere = false }: Options = {}) {
  const state = { latest };
  const host = {
    latest: () => state.latest,
    savedElsewhere: vi.fn(async () => savedElsewhere),
    checkBuildable: vi.fn(async (doc: SceneDocument) => {
      duringBuild?.(state);
      await build?.();
      return doc;
    }),
    commitRevision: vi.fn(),
    clearCandidates: vi.fn(),
    setNotice: vi.fn(),
  } satisfies AcceptHost;
  return host;
}

describe('acceptProposal', () => {
  it('re-applies the proposal to the current document, test-builds it and commits it as one revision', async () => {
    // A document equal to the base but not the same value: the operations are applied to the current one.
    const current = structuredClone(base);
    const host = harness({ latest: { doc: current, projectId: 'p1' } });
    await acceptProposal(proposal, host);

    expect(host.checkBuildable).toHaveBeenCalledTimes(1);
    expect(host.savedElsewhere).toHaveBeenCalledWith('p1');
    const committed = host.commitRevision.mock.calls[0]?.[0];
    expect(committed).toMatchObject({ prompt: 'make a red', provider: 'Demo (offline, no key) · demo', ms: 420 });
    expect(committed.doc).toEqual(proposed);
    expect(committed.doc).toBe(host.checkBuildable.mock.calls[0]?.[0]);
    expect(nodeById(committed.doc, 'a').material?.color).toBe('#ff0000');
    expect(host.clearCandidates).toHaveBeenCalled();
    expect(host.setNotice).toHaveBeenCalledWith(acceptedNotice);
  });

  const moved = scene([box('a', { position: [1, 0, 0] }), box('b')], { name: 'Blocks' });
  it.each<[string, Options, string, number]>([
    ['the project has no document any more', { latest: { doc: null, projectId: 'p1' } }, 'The project changed. Request a new preview.', 0],
    ['the document changed', { latest: { doc: moved, projectId: 'p1' } }, stale, 0],
    ['another project is open', { latest: { doc: base, projectId: 'p2' } }, stale, 0],
    ['the document changed during the test build', { duringBuild: (state) => (state.latest = { doc: moved, projectId: 'p1' }) }, stale, 1],
    ['another project opened during the test build', { duringBuild: (state) => (state.latest = { doc: base, projectId: 'p2' }) }, stale, 1],
    ['another tab saved the project', { savedElsewhere: true }, stale, 1],
    ['the test build fails', { build: async () => Promise.reject(new Error('Build timed out')) }, 'Build timed out', 1],
  ])('refuses when %s, committing nothing', async (_case, options, message, builds) => {
    const host = harness(options);
    await expect(acceptProposal(proposal, host)).rejects.toThrow(message);
    expect(host.checkBuildable).toHaveBeenCalledTimes(builds);
    expect(host.commitRevision).not.toHaveBeenCalled();
    expect(host.clearCandidates).not.toHaveBeenCalled();
    expect(host.setNotice).not.toHaveBeenCalled();
  });

  it('does nothing without a pending proposal', async () => {
    const host = harness();
    await acceptProposal(null, host);
    expect(host.checkBuildable).not.toHaveBeenCalled();
    expect(host.commitRevision).not.toHaveBeenCalled();
  });
});

describe('projectSavedElsewhere', () => {
  it.each([
    ['the stored version is the one this page saved', 4, { version: 4 }, false],
    ['another tab saved since', 4, { version: 5 }, true],
    ['another tab trashed it', 4, { version: 5, deletedAt: 1 }, true],
    ['the project is gone', 4, undefined, true],
    ['no project is open', null, { version: 9 }, false],
  ])('%s: %s', async (_case, expected, stored, changed) => {
    expect(await projectSavedElsewhere(expected, async () => stored)).toBe(changed);
  });

  it('tells nothing when the library cannot be read', async () => {
    expect(await projectSavedElsewhere(4, async () => Promise.reject(new Error('UnknownError')))).toBe(false);
  });
});
