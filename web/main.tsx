import './shell/global.css';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { prepareNativeIntegrations } from './shell/startup';

const startupFailureText =
  'Pelmox could not initialize its native integrations. Restart the app or reinstall the current build.';

function showStartupFailure(mount: HTMLElement, root: Root | null): void {
  root?.unmount();
  mount.replaceChildren(startupFailureText);
}

async function boot(mount: HTMLElement): Promise<void> {
  let root: Root | null = null;
  try {
    await prepareNativeIntegrations();
    const { default: App } = await import('./shell/App');
    // React reports a failing render through these callbacks instead of throwing here.
    root = createRoot(mount, { onUncaughtError: () => showStartupFailure(mount, root) });
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  } catch {
    showStartupFailure(mount, root);
  }
}

const mount = document.getElementById('root');
if (mount) void boot(mount);
