/**
 * Giving a view's WebGL context back. Losing a context waits for the GPU process to be done
 * with it, tens to hundreds of milliseconds with software GL; done in the click that closes a
 * view, that wait holds back the very frame that shows the view gone. So the canvas goes at
 * once and the context is lost just after that frame.
 */
import type { WebGLRenderer } from 'three';

/** A hidden page draws no frames but still runs timers: the context goes at the latest after this. */
const latestReleaseMs = 3000;

/** Frees the renderer's GPU resources and removes its canvas now; loses its context once the next frame is out. */
export function releaseRenderer(renderer: WebGLRenderer): void {
  renderer.dispose();
  renderer.domElement.remove();
  afterNextFrame(() => renderer.forceContextLoss());
}

/** Runs `task` once: after the next frame has been drawn, or after `latestReleaseMs`, whichever comes first. */
function afterNextFrame(task: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(latest);
    task();
  };
  const latest = setTimeout(run, latestReleaseMs);
  // A frame's rendering is one task, so a task queued from its animation callback runs once the frame is handed on.
  requestAnimationFrame(() => setTimeout(run, 0));
}
