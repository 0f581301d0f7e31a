/** Scrolls an element into view, top aligned; never animated when the user prefers reduced motion. */
export function scrollToTop(element: Element | null): void {
  if (!element) return;
  const reduced = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  element.scrollIntoView({ block: 'start', behavior: reduced ? 'auto' : 'smooth' });
}
