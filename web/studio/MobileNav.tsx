import type { RefObject } from 'react';
import { scrollToTop } from '../platform/scrolling';

export interface MobileNavProps {
  panelRef: RefObject<HTMLElement | null>;
  stageRef: RefObject<HTMLElement | null>;
}

/** Narrow screens: jumps between the working panel and the stage. */
export function MobileNav({ panelRef, stageRef }: MobileNavProps) {
  return (
    <nav className="mobile-nav" aria-label="Workspace sections">
      <button type="button" onClick={() => scrollToTop(panelRef.current)}>
        Create &amp; edit
      </button>
      <button type="button" onClick={() => scrollToTop(stageRef.current)}>
        View model ↓
      </button>
    </nav>
  );
}
