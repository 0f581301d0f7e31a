import { describe, expect, it, vi } from 'vitest';
import { openLibraryProject, replaceUnsavedQuestion, runLibraryAction } from './libraryActions';

function hooks() {
  const calls: string[] = [];
  return {
    calls,
    hooks: {
      setBusy: (busy: boolean) => calls.push(`busy ${busy}`),
      setError: (text: string) => calls.push(`error "${text}"`),
      close: () => calls.push('close'),
    },
  };
}

describe('running a library action', () => {
  it.each([
    [true, ['busy true', 'error ""', 'close', 'busy false']],
    [false, ['busy true', 'error ""', 'busy false']],
  ])('closes after success only when the action closes (%s)', async (closes, expected) => {
    const { calls, hooks: h } = hooks();
    await runLibraryAction(async () => undefined, closes, h);
    expect(calls).toEqual(expected);
  });

  it('shows a failure’s message unchanged and stays open', async () => {
    const { calls, hooks: h } = hooks();
    await runLibraryAction(() => Promise.reject(new Error('Project not found.')), true, h);
    expect(calls).toEqual(['busy true', 'error ""', 'error "Project not found."', 'busy false']);
  });
});

describe('opening a project from its card', () => {
  const workspace = (error: string) => ({ error, head: { id: 'open' } as never, open: vi.fn(async () => undefined) });

  it('asks before replacing the unsaved state of the open project after a failed save', async () => {
    const declined = workspace('Device storage is full.');
    const confirm = vi.fn(() => false);
    await openLibraryProject(declined, 'open', confirm);
    expect(confirm).toHaveBeenCalledWith(replaceUnsavedQuestion);
    expect(declined.open).not.toHaveBeenCalled();

    const agreed = workspace('Device storage is full.');
    await openLibraryProject(agreed, 'open', () => true);
    expect(agreed.open).toHaveBeenCalledWith('open', true);
  });

  it.each([
    ['another project after a failed save', 'Device storage is full.', 'other'],
    ['the open project without an error', '', 'open'],
  ])('opens %s without asking, saving first', async (_case, error, id) => {
    const shown = workspace(error);
    const confirm = vi.fn(() => true);
    await openLibraryProject(shown, id, confirm);
    expect(confirm).not.toHaveBeenCalled();
    expect(shown.open).toHaveBeenCalledWith(id);
  });
});
