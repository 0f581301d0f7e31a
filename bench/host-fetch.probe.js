// Body of an async function run in the desktop host's page: downloads BENCH_URL the way the
// studio does (start, send, then the body as the page's host fetch streams it, each pull reading
// the next chunk through the command bridge, read to its end by the stream's reader and kept
// as chunks, as a generated model's download keeps them), once the studio has settled: once to
// warm up and once measured. Reports the bytes and seconds of the measured one, and the seconds
// the page takes merely to make typed arrays of the same sizes and copy bytes into them: what
// holding the body in the page costs whatever carries it there.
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
  const reader = new Response(body, { status: head.status, headers: head.headers }).body.getReader();
  const chunks = [];
  let length = 0;
  sizes = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.byteLength;
    chunks.push(value);
    sizes.push(value.byteLength);
  }
  return length;
}

// Chunk sizes of the last download.
let sizes = [];

function land(source) {
  const kept = [];
  for (const size of sizes) {
    const chunk = new Uint8Array(size);
    chunk.set(source.subarray(0, size));
    kept.push(chunk);
  }
  return kept.length;
}

// The studio starts up first (its chunks, its first frames); measure once it is idle.
await new Promise((resolve) => setTimeout(resolve, 2000));
await download();
const started = performance.now();
const bytes = await download();
const seconds = (performance.now() - started) / 1000;
const source = new Uint8Array(Math.max(...sizes)).fill(1);
const landingStarted = performance.now();
land(source);
return { checks: {}, measured: { bytes, seconds, landingSeconds: (performance.now() - landingStarted) / 1000 } };
