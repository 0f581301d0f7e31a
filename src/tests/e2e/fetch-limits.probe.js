// Body of an async function run in the page once it has loaded: a page gone wrong tries to make
// the host hold more than its limits through the web-request commands. The harness puts the
// port of its bulk server (bulk_server.mjs) in place of BULK_PORT and the number of downloads
// the server waits for in place of DOWNLOADS. The downloads are left unread for the harness
// to weigh the host.
const ipc = window.__PELMOX_IPC__;
const mib = 1024 * 1024;
const settle = async (promise) => {
  try {
    return { value: await promise };
  } catch (error) {
    return { error: error instanceof Error ? error.message : `not an Error: ${String(error)}` };
  }
};
const start = (url, method, body) =>
  settle(ipc.invoke('plugin:http|fetch', body, {
    headers: { 'client-config': encodeURIComponent(JSON.stringify({ method, url, headers: [] })) },
  }));
const bulkUrl = 'http://127.0.0.1:BULK_PORT/v1/chat/completions';
const failingUrl = `${bulkUrl}?reset`;
const refusal = 'Failed to fetch: the request bodies held for open requests would exceed 64 MiB';

// Twelve bodies of 200 MiB for requests that fail, never sent nor cancelled by the page.
const big = new Uint8Array(200 * mib);
const kept = await Promise.all(Array.from({ length: 12 }, () => start(failingUrl, 'POST', big)));

// Six of 10 MiB fit while the server holds them unanswered, a seventh does not; cancelled,
// they make room at once. Six that fail fit, and six more as soon as the first six have
// failed, unsent by the page.
const ten = new Uint8Array(10 * mib);
const held = await Promise.all(Array.from({ length: 6 }, () => start(`${bulkUrl}?hold`, 'POST', ten)));
const pastTheLimit = await start(`${bulkUrl}?hold`, 'POST', new Uint8Array(5 * mib));
await Promise.all(held.map(({ value }) => settle(ipc.invoke('plugin:http|fetch_cancel', { rid: value }))));
const first = await Promise.all(Array.from({ length: 6 }, () => start(failingUrl, 'POST', ten)));
const second = [];
for (let attempts = 0; second.length < 6 && attempts < 10_000; attempts += 1) {
  const outcome = await start(failingUrl, 'POST', ten);
  if (outcome.error !== refusal) second.push(outcome);
  else await new Promise((resolve) => requestAnimationFrame(resolve));
}
const sends = await Promise.all(
  [...first, ...second].map(({ value }) => settle(ipc.invoke('plugin:http|fetch_send', { rid: value }))),
);

// An ordinary request still goes through.
let ordinary;
const posted = await start(bulkUrl, 'POST', new Uint8Array(3 * mib));
if (typeof posted.value === 'number') {
  const head = await settle(ipc.invoke('plugin:http|fetch_send', { rid: posted.value }));
  const body = head.value ? await settle(ipc.invoke('plugin:http|fetch_read_body', { rid: head.value.rid })) : head;
  ordinary = { status: head.value?.status, body: body.value ? new TextDecoder().decode(new Uint8Array(body.value).subarray(0, -1)) : body };
} else {
  ordinary = posted;
}

// Downloads of 64 MiB that the page never reads.
const downloads = await Promise.all(
  Array.from({ length: DOWNLOADS }, async () => {
    const started = await start(`${bulkUrl}?bytes=${64 * mib}`, 'GET', new Uint8Array(0));
    return started.error ? started : settle(ipc.invoke('plugin:http|fetch_send', { rid: started.value }));
  }),
);

return {
  checks: {
    bigBodiesRefused: kept.every((outcome) => outcome.error === refusal),
    bodiesWithinTheLimitStart: held.every((outcome) => typeof outcome.value === 'number'),
    refusedPastTheLimit: pastTheLimit.error === refusal,
    roomAfterCancelling: first.every((outcome) => typeof outcome.value === 'number'),
    freedOnceFailed: second.length === 6 && second.every((outcome) => typeof outcome.value === 'number'),
    failedSends: sends.every((outcome) => outcome.error?.startsWith('Failed to fetch: ')),
    ordinaryRequest: ordinary.status === 200 && ordinary.body === String(3 * mib),
    downloadsStarted: downloads.every((outcome) => outcome.value?.status === 200),
  },
  details: { kept: kept.slice(0, 2), pastTheLimit, sends: sends.slice(0, 2), ordinary },
};
