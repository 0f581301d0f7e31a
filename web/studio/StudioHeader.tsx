import { isNative } from '../platform/native';

export function StudioHeader() {
  return (
    <header className="app-header">
      <a className="brand" href="#" aria-label="Pelmox home">
        <span className="logo">◇</span> PELMOX <span className="tag">STUDIO</span>
      </a>
      <span className="header-copy">An idea. A shape. Something real.</span>
      <span className="runtime">{isNative ? 'Native workspace' : 'Browser workspace'}</span>
    </header>
  );
}
