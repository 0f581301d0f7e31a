// Body of an async function run in the page once it has loaded: writes over the names of the
// web view's caches in the app's cache folder (APP_CACHE), as a hostile page would.
const ipc = window.__PELMOX_IPC__;
const bytes = new TextEncoder().encode('written by the page');
for (const name of ['hsts-storage.sqlite', 'WebKitCache', 'CacheStorage']) {
  await ipc.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(`APP_CACHE/${name}`) } });
}
return { checks: { written: true }, details: {} };
