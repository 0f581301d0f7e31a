// Body of an async function run in the desktop host's page: downloads BENCH_URL the way the
// page's host fetch does (start, send, then a stream whose every pull reads the next chunk of
// the body through the command bridge, read to its end as one buffer), once the studio has
// settled: once to warm up and once measured. Reports the bytes and seconds of the measured one.
const ipc = window.__PELMOX_IPC__;
const url = 'BENCH_URL';

async function download() {
  const config = encodeURIComponent(JSON.stringify({ method: 'GET', url, headers: [] }));
  const rid = await ipc.invoke('plugin:http|fetch', new Uint8Array(0), { headers: { 'client-config': config } });
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  const body = new ReadableStream({
    async pull(controller) {
      const bytes = new Uint8Array(await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid }));
      if (bytes.length === 0 || bytes[bytes.length - 1] === 1) controller.close();
      else controller.enqueue(bytes.subarray(0, -1));
    },
  });
  const response = new Response(body, { status: head.status, headers: head.headers });
  return (await response.arrayBuffer()).byteLength;
}

// The studio starts up first (its chunks, its first frames); measure once it is idle.
await new Promise((resolve) => setTimeout(resolve, 2000));
await download();
const started = performance.now();
const bytes = await download();
return { checks: {}, measured: { bytes, seconds: (performance.now() - started) / 1000 } };
