import './studio/global.css';
import { StrictMode, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { prepareNativeIntegrations } from './studio/startup';

const startupFailureText =
  'Pelmox could not initialize its native integrations. Restart the app or reinstall the current build.';

function showStartupFailure(mount: HTMLElement, root: Root | null): void {
  root?.unmount();
  mount.replaceChildren(startupFailureText);
}

/** The viewer page exactly when the address's `view` parameter is "1"; any other value is the studio. */
function isViewerPage(): boolean {
  return new URLSearchParams(window.location.search).get('view') === '1';
}

/** The page's root component; the viewer page does none of the studio's start-up work. */
async function loadPage(): Promise<ComponentType> {
  if (isViewerPage()) return (await import('./presentation/Viewer')).default;
  await prepareNativeIntegrations();
  return (await import('./studio/App')).default;
}

async function boot(mount: HTMLElement): Promise<void> {
  let root: Root | null = null;
  try {
    const Page = await loadPage();
    // React reports a failing render through these callbacks instead of throwing here.
    root = createRoot(mount, { onUncaughtError: () => showStartupFailure(mount, root) });
    root.render(
      <StrictMode>
        <Page />
      </StrictMode>,
    );
  } catch {
    showStartupFailure(mount, root);
  }
}

const mount = document.getElementById('root');
if (mount) void boot(mount);
