// Body of an async function run in the page once it has loaded: the page opens as many web
// requests as it may, some held open and many more that end, and then saves a file. The harness
// puts the port of its bulk server (bulk_server.mjs) in place of BULK_PORT, the number of
// downloads that the server waits for in place of DOWNLOADS, and a file of the app's cache
// folder in place of SAVED_FILE; it counts the host's open descriptors meanwhile. The downloads
// are left open, unread but for a first chunk, for the harness to count them.
const ipc = window.__PELMOX_IPC__;
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const start = (url, method) =>
  settle(ipc.invoke('plugin:http|fetch', new Uint8Array(0), {
    headers: { 'client-config': encodeURIComponent(JSON.stringify({ method, url, headers: [] })) },
  }));
const path = '/v1/chat/completions';

// Downloads held open: their heads come at once, their bodies once the harness has counted.
const downloads = await Promise.all(
  Array.from({ length: DOWNLOADS }, async () => {
    const started = await start(`http://127.0.0.1:BULK_PORT${path}?bytes=${64 * 1024 * 1024}`, 'GET');
    return started.error ? started : settle(ipc.invoke('plugin:http|fetch_send', { rid: started.value }));
  }),
);
const firstChunk = downloads[0].value
  ? await settle(ipc.invoke('plugin:http|fetch_read_body', { rid: downloads[0].value.rid }))
  : downloads[0];

// Beside them, all the other requests the host lets be open at once, each to its end, under
// both of the server's names.
const ended = [];
for (const host of ['127.0.0.1', 'localhost', '127.0.0.1', 'localhost']) {
  const round = await Promise.all(
    Array.from({ length: 256 - DOWNLOADS }, async () => {
      const started = await start(`http://${host}:BULK_PORT${path}`, 'POST');
      if (started.error) return started;
      const head = await settle(ipc.invoke('plugin:http|fetch_send', { rid: started.value }));
      if (head.error) return head;
      const body = await settle(ipc.invoke('plugin:http|fetch_read_body', { rid: head.value.rid }));
      const last = body.value ? await settle(ipc.invoke('plugin:http|fetch_read_body', { rid: head.value.rid })) : body;
      return body.error ?? last.error ? { error: body.error ?? last.error } : { value: new Uint8Array(body.value) };
    }),
  );
  ended.push(...round);
}

// The host still opens files of its own.
const bytes = new TextEncoder().encode('written beside 256 web requests');
const saved = await settle(ipc.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent('SAVED_FILE') } }));

return {
  checks: {
    downloadsOpen: downloads.every((outcome) => outcome.value?.status === 200),
    firstChunkRead: firstChunk.value?.byteLength > 1,
    everyOtherRequestEnded: ended.length === 4 * (256 - DOWNLOADS) &&
      ended.every((outcome) => outcome.value && new TextDecoder().decode(outcome.value.subarray(0, -1)) === '0'),
    fileWritten: saved.error === undefined,
  },
  details: { downloads: downloads.slice(0, 2), ended: ended.filter((outcome) => outcome.error).slice(0, 3), saved },
};
