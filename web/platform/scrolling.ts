const smoothness = (): ScrollBehavior =>
  (globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false) ? 'auto' : 'smooth';

/** Scrolls an element into view, top aligned; never animated when the user prefers reduced motion. */
export function scrollToTop(element: Element | null): void {
  element?.scrollIntoView({ block: 'start', behavior: smoothness() });
}

/** Scrolls an element into view only as far as needed; an element already in view stays put. */
export function bringIntoView(element: Element | null): void {
  element?.scrollIntoView({ block: 'nearest', behavior: smoothness() });
}
