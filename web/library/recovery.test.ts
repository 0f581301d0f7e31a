import { describe, expect, it, vi } from 'vitest';
import { BuildRefusal, buildBudgetMessage, buildTimeoutMessage, buildWorkerFailedMessage } from '../geometry/buildInWorker';
import { emptyHistory, type Revision } from '../history/history';
import type { SceneDocument } from '../scene/types';
import { isPassingBuildFailure, loadWithRecovery } from './recovery';
import { boxDoc, historyOf } from '../store/testLibrary';

const refusal = 'Model exceeds 500,000 triangles; simplify the geometry';

describe('isPassingBuildFailure', () => {
  it.each([
    ['the time limit', new Error(buildTimeoutMessage)],
    ['a dead worker', new Error(buildWorkerFailedMessage)],
    ['a missing asset', new Error('An imported asset is missing. Open a .pelmox package that includes its assets.')],
    ['a blocked database', new Error('Close other Pelmox tabs to finish updating device storage.')],
    ['a platform storage error', new DOMException('disk', 'UnknownError')],
    ['an abort', new DOMException('Stopped', 'AbortError')],
    ['a thrown non-error', 'boom'],
  ])('passes %s', (_case, error) => {
    expect(isPassingBuildFailure(error)).toBe(true);
  });

  it.each([
    ['a builder sentence', new BuildRefusal(refusal)],
    ['a normaliser sentence', new BuildRefusal('Too many parts (maximum 300).')],
    ['the asset budget', new BuildRefusal(buildBudgetMessage)],
  ])('treats %s as a refusal of the document', (_case, error) => {
    expect(isPassingBuildFailure(error)).toBe(false);
  });
});

/** Builds fail by document name: the given errors, every other document builds. */
function builder(failures: ReadonlyMap<string, unknown>) {
  return vi.fn(async (doc: SceneDocument) => {
    const failure = failures.get(doc.name ?? '');
    if (failure !== undefined) throw failure;
  });
}

const revision = (name: string): Revision => historyOf(boxDoc(name)).history[0]!;
const checkpoints = (...names: string[]) => names.map((name, at) => ({ at, revision: revision(name) }));

describe('loadWithRecovery', () => {
  it('uses the stored history when its current document builds, and an empty one without building', async () => {
    const build = builder(new Map());
    const stored = historyOf(boxDoc('old'), boxDoc('current'));
    expect(await loadWithRecovery({ project: stored, checkpoints: checkpoints('cp') }, build)).toEqual({
      history: stored,
      recovered: false,
    });
    expect(build.mock.calls.map(([doc]) => doc.name)).toEqual(['current']);

    build.mockClear();
    expect(await loadWithRecovery({ project: { history: [], index: 4 }, checkpoints: [] }, build)).toEqual({
      history: emptyHistory(),
      recovered: false,
    });
    expect(build).not.toHaveBeenCalled();
  });

  it('falls back to the newest checkpoint that builds when the builder refuses the current document', async () => {
    const build = builder(
      new Map<string, unknown>([
        ['current', new BuildRefusal(refusal)],
        ['newest', new BuildRefusal(refusal)],
        ['timed out', new Error(buildTimeoutMessage)],
      ]),
    );
    const stored = { project: historyOf(boxDoc('current')), checkpoints: checkpoints('newest', 'timed out', 'older', 'oldest') };
    const result = await loadWithRecovery(stored, build);
    expect(result).toEqual({ history: { index: 0, history: [revision('older')] }, recovered: true });
  });

  it('falls back when the stored history no longer normalises or is missing', async () => {
    const build = builder(new Map());
    const result = await loadWithRecovery({ project: { history: 'lost', index: 0 }, checkpoints: checkpoints('cp') }, build);
    expect(result.recovered).toBe(true);
    await expect(loadWithRecovery({}, build)).rejects.toThrow('Invalid project history.');
  });

  it('raises the stored history’s failure when no checkpoint builds', async () => {
    const build = builder(new Map([['current', new BuildRefusal(refusal)], ['cp', new BuildRefusal('another sentence')]]));
    await expect(
      loadWithRecovery({ project: historyOf(boxDoc('current')), checkpoints: checkpoints('cp') }, build),
    ).rejects.toThrow(refusal);
  });

  it.each([buildTimeoutMessage, buildWorkerFailedMessage])(
    'stops at a passing failure of the stored history (%s) without trying a checkpoint',
    async (message) => {
      const build = builder(new Map([['current', new Error(message)]]));
      await expect(
        loadWithRecovery({ project: historyOf(boxDoc('current')), checkpoints: checkpoints('cp') }, build),
      ).rejects.toThrow(message);
      expect(build).toHaveBeenCalledTimes(1);
    },
  );
});
