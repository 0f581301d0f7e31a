// Body of an async function run in the page once it has loaded: calls real host commands
// through the page's command bridge. The harness puts the port of its echo server on
// 127.0.0.1 in place of ECHO_PORT; the server answers a POST with the same bytes and their
// SHA-256 in the header `x-body-sha256`. At the end the page saves the same bytes as the
// studio saves a file; the harness answers the save dialog with Return and checks the file.
const echoPort = ECHO_PORT;
const ipc = window.__PELMOX_IPC__;
const settle = async (promise) => {
  try {
    return { value: await promise };
  } catch (error) {
    return { error: error instanceof Error ? error.message : `not an Error: ${String(error)}` };
  }
};
const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
const clientConfig = (url, headers = []) => ({
  headers: { 'client-config': encodeURIComponent(JSON.stringify({ method: 'POST', url, headers })) },
});

const platform = await settle(ipc.invoke('plugin:os|platform'));
const together = await Promise.all(Array.from({ length: 20 }, () => ipc.invoke('plugin:os|platform')));

// Refusals reach the page as the host worded them.
const refusals = [
  ['plugin:sealed-coffret|lock_status', undefined, 'Command plugin:sealed-coffret|lock_status not allowed by ACL'],
  ['plugin:sealed-coffret|unlock_with_password', { password: 'p' },
    'Command plugin:sealed-coffret|unlock_with_password not allowed by ACL'],
  ['plugin:dialog|message', { message: 'hi' }, 'Command plugin:dialog|message not allowed by ACL'],
  ['plugin:fs|read_file', { path: '/etc/hostname' }, 'Command plugin:fs|read_file not allowed by ACL'],
  ['plugin:os|hostname', undefined, 'Command plugin:os|hostname not allowed by ACL'],
  ['plugin:window|close', undefined, 'Command plugin:window|close not allowed by ACL'],
  ['plugin:pelmox|open_project', {}, 'Command plugin:pelmox|open_project not found'],
  ['plugin:app|version', undefined, 'Command plugin:app|version not found'],
  ['plugin:sealed-coffret|get_item', {}, 'Command plugin:sealed-coffret|get_item: missing required argument `key`'],
  ['plugin:sealed-coffret|get_item', { key: 'k', requireAuth: 'OS' },
    'Command plugin:sealed-coffret|get_item: argument `requireAuth` must be "os" or "password" or null'],
  ['plugin:os|platform', new Uint8Array(4), 'Command plugin:os|platform: arguments must be a JSON object'],
];
const refused = {};
for (const [command, args, expected] of refusals) {
  const outcome = await settle(ipc.invoke(command, args));
  refused[`${command} ${JSON.stringify(args instanceof Uint8Array ? 'bytes' : args)}`] = outcome.error === expected
    ? true
    : outcome;
}
// A URL outside the allow-list is refused before any connection is made.
const outsideUrl = 'https://example.com/v1/chat/completions';
const outside = await settle(ipc.invoke('plugin:http|fetch', new Uint8Array(0), clientConfig(outsideUrl)));

// The key store's three item commands, on the session's own keyring.
const key = 'pelmox.e2e';
const keyStore = [
  await settle(ipc.invoke('plugin:sealed-coffret|set_item', { key, value: 'sk-e2e ✓', requireAuth: null })),
  await settle(ipc.invoke('plugin:sealed-coffret|get_item', { key, requireAuth: null })),
  await settle(ipc.invoke('plugin:sealed-coffret|delete_item', { key, requireAuth: null })),
  await settle(ipc.invoke('plugin:sealed-coffret|get_item', { key, requireAuth: null })),
];

// 32 MiB up as a request body and back as the response body, through the web-request
// commands and the echo server.
const size = 32 * 1024 * 1024;
const sent = new Uint8Array(size);
for (let i = 0; i < size; i += 1) sent[i] = (i * 31 + (i >>> 13)) & 255;
const sentDigest = hex(await crypto.subtle.digest('SHA-256', sent));
let roundTrip;
const started = performance.now();
try {
  const url = `http://127.0.0.1:${echoPort}/v1/chat/completions`;
  const rid = await ipc.invoke('plugin:http|fetch', sent, clientConfig(url, [['content-type', 'application/octet-stream']]));
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  const received = new Uint8Array(size);
  let filled = 0;
  let chunks = 0;
  let allBuffers = true;
  for (;;) {
    const reply = await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid });
    allBuffers &&= reply instanceof ArrayBuffer;
    const chunk = new Uint8Array(reply);
    if (chunk[chunk.length - 1] === 1) break;
    received.set(chunk.subarray(0, -1), filled);
    filled += chunk.length - 1;
    chunks += 1;
  }
  const serverDigest = head.headers.find(([name]) => name.toLowerCase() === 'x-body-sha256')?.[1];
  roundTrip = {
    status: head.status,
    filled,
    chunks,
    allBuffers,
    uploadIntact: serverDigest === sentDigest,
    downloadIntact: filled === size && hex(await crypto.subtle.digest('SHA-256', received)) === sentDigest,
    ms: Math.round(performance.now() - started),
  };
} catch (error) {
  roundTrip = { error: String(error?.message ?? error) };
}

// The same calls made by hand, past the bridge but with its token, to see what the host does
// with them. A byte reply takes the reply channel of the host's web process extension: the
// answer carries only the id the bytes arrive under.
const endpoint = 'pelmox://localhost/__command/';
const post = (command, body, headers) =>
  fetch(endpoint + encodeURIComponent(command), {
    method: 'POST',
    headers: { ...headers, 'Pelmox-Call-Token': CALL_TOKEN },
    body,
    cache: 'no-store',
  });
let channel;
try {
  const url = `http://127.0.0.1:${echoPort}/v1/chat/completions`;
  const rid = await ipc.invoke('plugin:http|fetch', new Uint8Array(8), clientConfig(url));
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  const answer = await post('plugin:http|fetch_read_body', JSON.stringify({ rid: head.rid }), {
    'Content-Type': 'application/json',
  });
  channel = { status: answer.status, id: answer.headers.get('Pelmox-Reply'), length: (await answer.arrayBuffer()).byteLength };
} catch (error) {
  channel = { error: String(error?.message ?? error) };
}
// A declared length over the limit for one call is refused before the body is read.
const oversized = await post('plugin:fs|write_file', new Uint8Array(1), {
  'Content-Type': 'application/octet-stream',
  'Pelmox-Body-Length': String(232 * 1024 * 1024 + 1),
}).then(async (answer) => ({ status: answer.status, text: await answer.text() }));

// The studio's save: the dialog's pick, then the bytes written there. The pick alone joins
// the file scope; its neighbour does not.
const saved = await settle(ipc.invoke('plugin:dialog|save', { options: { defaultPath: 'bridge-e2e.bin' } }));
const written = typeof saved.value === 'string'
  ? await settle(ipc.invoke('plugin:fs|write_file', sent, { headers: { path: encodeURIComponent(saved.value) } }))
  : saved;
const neighbour = typeof saved.value === 'string' ? saved.value.replace(/[^/]+$/, 'neighbour.bin') : '';
const outsideScope = await settle(
  ipc.invoke('plugin:fs|write_file', new Uint8Array(1), { headers: { path: encodeURIComponent(neighbour) } }),
);

return {
  checks: {
    nativeFlag: window.__PELMOX_NATIVE__ === true,
    bridgeFixed: Object.isFrozen(ipc) && Object.getOwnPropertyDescriptor(window, '__PELMOX_IPC__')?.writable === false,
    platform: platform.value === 'linux',
    concurrentCalls: together.length === 20 && together.every((name) => name === 'linux'),
    refusalTexts: Object.values(refused).every((passed) => passed === true),
    urlOutsideTheAllowList: outside.error === `url not allowed on the configured scope: ${outsideUrl}`,
    keyStoreSet: keyStore[0].value === null,
    keyStoreGet: keyStore[1].value?.value === 'sk-e2e ✓',
    keyStoreDelete: keyStore[2].value === null,
    keyStoreGone: keyStore[3].value?.value === null,
    bytesUpIntact: roundTrip.uploadIntact === true,
    bytesDownIntact: roundTrip.downloadIntact === true && roundTrip.allBuffers === true,
    byteReplyByChannel: channel.status === 200 && typeof channel.id === 'string' && channel.length === 0,
    oversizedBodyRefused:
      oversized.status === 400 && oversized.text === 'The data sent to the host exceeds its limit of 232 MiB for one call.',
    savePicked: typeof saved.value === 'string' && saved.value.endsWith('/bridge-e2e.bin'),
    saveWritten: written.value === null,
    neighbourForbidden: outsideScope.error === `forbidden path: ${neighbour}`,
  },
  details: { platform, refused, outside, keyStore, roundTrip, channel, oversized, saved, written, outsideScope, sentDigest },
};
