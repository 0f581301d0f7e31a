/**
 * Drawing on demand: the animation-frame loop runs all the time, but a frame is drawn only
 * when something changed the picture, and never while the page is hidden.
 */

export interface FrameRequest {
  /** Something altered the picture since the last draw. */
  dirty: boolean;
}

/**
 * One animation frame: draws when the camera moved or a redraw is due, unless the page is
 * hidden. Only an actual draw clears the request, so whatever changed while the page was hidden
 * (a model finished, the camera still gliding) is drawn as soon as it is visible again.
 * Returns whether it drew.
 */
export function renderFrame(request: FrameRequest, cameraMoved: boolean, hidden: boolean, draw: () => void): boolean {
  if (!cameraMoved && !request.dirty) return false;
  if (hidden) {
    request.dirty = true;
    return false;
  }
  draw();
  request.dirty = false;
  return true;
}

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

/** Calls `frame` on every animation frame until the returned stop function is called. */
export function startFrameLoop(frame: () => void, scheduler: FrameScheduler = animationFrames): () => void {
  let handle = 0;
  let running = true;
  const tick = () => {
    if (!running) return;
    handle = scheduler.request(tick);
    frame();
  };
  handle = scheduler.request(tick);
  return () => {
    running = false;
    scheduler.cancel(handle);
  };
}
