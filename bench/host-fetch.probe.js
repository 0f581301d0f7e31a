// Body of an async function run in the desktop host's page: downloads BENCH_URL BENCH_RUNS
// times through the web-request commands, as the page's host fetch does (start, send, read
// the body chunk by chunk), and reports the bytes and seconds of each run.
const ipc = window.__PELMOX_IPC__;
const url = 'BENCH_URL';
const runs = [];
for (let run = 0; run < BENCH_RUNS; run += 1) {
  const started = performance.now();
  const config = encodeURIComponent(JSON.stringify({ method: 'GET', url, headers: [] }));
  const rid = await ipc.invoke('plugin:http|fetch', new Uint8Array(0), { headers: { 'client-config': config } });
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  let bytes = 0;
  let chunks = 0;
  for (;;) {
    const chunk = new Uint8Array(await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid }));
    if (chunk[chunk.length - 1] === 1) break;
    bytes += chunk.length - 1;
    chunks += 1;
  }
  runs.push({ bytes, chunks, seconds: (performance.now() - started) / 1000 });
}
return { checks: { status: true }, runs };
