import { describe, expect, it, vi } from 'vitest';
import { renderFrame, startFrameLoop, type FrameScheduler } from './renderLoop';

describe('renderFrame', () => {
  it.each([
    // dirty, camera moved, page hidden → drew, still dirty
    [false, false, false, false, false],
    [true, false, false, true, false],
    [false, true, false, true, false],
    [true, true, false, true, false],
    [true, false, true, false, true],
    // Damping keeps gliding while hidden: the glide is drawn once the page shows again.
    [false, true, true, false, true],
    [false, false, true, false, false],
  ])('dirty %s, moved %s, hidden %s: draws %s, dirty after %s', (dirty, moved, hidden, drew, dirtyAfter) => {
    const request = { dirty };
    const draw = vi.fn();
    expect(renderFrame(request, moved, hidden, draw)).toBe(drew);
    expect(draw).toHaveBeenCalledTimes(drew ? 1 : 0);
    expect(request.dirty).toBe(dirtyAfter);
  });

  it('draws a model that arrived while the page was hidden as soon as it is visible, then idles', () => {
    const request = { dirty: true };
    const draw = vi.fn();
    for (let frame = 0; frame < 5; frame += 1) renderFrame(request, false, true, draw);
    expect(draw).not.toHaveBeenCalled();
    for (let frame = 0; frame < 5; frame += 1) renderFrame(request, false, false, draw);
    expect(draw).toHaveBeenCalledTimes(1);
  });

  it('keeps the request when drawing fails', () => {
    const request = { dirty: true };
    expect(() =>
      renderFrame(request, false, false, () => {
        throw new Error('lost');
      }),
    ).toThrow('lost');
    expect(request.dirty).toBe(true);
  });
});

describe('startFrameLoop', () => {
  function manualFrames() {
    const queue = new Map<number, () => void>();
    let next = 0;
    const scheduler: FrameScheduler = {
      request: (callback) => {
        queue.set((next += 1), callback);
        return next;
      },
      cancel: (handle) => queue.delete(handle),
    };
    const runFrame = () => {
      const due = [...queue.values()];
      queue.clear();
      due.forEach((callback) => callback());
    };
    return { scheduler, runFrame, pending: () => queue.size };
  }

  it('runs on every frame until stopped, and stops even from within a frame', () => {
    const frames = manualFrames();
    let stop = () => {};
    const frame = vi.fn(() => {
      if (frame.mock.calls.length === 3) stop();
    });
    stop = startFrameLoop(frame, frames.scheduler);
    for (let i = 0; i < 6; i += 1) frames.runFrame();
    expect(frame).toHaveBeenCalledTimes(3);
    expect(frames.pending()).toBe(0);
  });
});
