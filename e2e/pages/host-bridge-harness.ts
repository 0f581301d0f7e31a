// A bare page that starts like the studio (inside a scripted desktop host) and hands the
// page's ways out of the page, the provider fetch and the save helper, to browser scenarios.
import { isNative, providerFetch } from '../../web/platform/native';
import { saveBlob } from '../../web/platform/saveBlob';
import { prepareNativeIntegrations } from '../../web/studio/startup';

const harness = { isNative, providerFetch, saveBlob };

declare global {
  interface Window {
    hostBridgeHarness: typeof harness;
  }
}

window.hostBridgeHarness = harness;
prepareNativeIntegrations().then(
  () => (document.title = 'Host bridge harness ready'),
  (error: unknown) => (document.title = `Host bridge harness failed: ${String(error)}`),
);
