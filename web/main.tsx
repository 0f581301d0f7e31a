import './shell/global.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function Brand() {
  return (
    <header className="brand">
      <span aria-hidden="true">◇</span> <strong>PELMOX</strong> <span>STUDIO</span>
    </header>
  );
}

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <Brand />
    </StrictMode>,
  );
}
