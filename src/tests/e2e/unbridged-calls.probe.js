// Body of an async function run in the page once it has loaded: posts bodies of every kind
// straight to the command path, past the bridge, from the page, from a same-origin frame and
// from a worker. The web view cannot hand the host a body that holds a Blob, so the host must
// refuse each call unread and go on answering the bridge. Then the page tries to take the
// bridge's token from its calls, and to pass a Blob off as bytes through the bridge.
// CALL_TOKEN is the token, which the test build of the host hands over; a page has no way to it.
const ipc = window.__PELMOX_IPC__;
const refusal = "Only the app's command bridge may call the host.";

// Runs with the fetch and the constructors of `scope`: the page's, a frame's or a worker's.
async function postEveryBody(address, scope = globalThis) {
  const { Blob, File, FormData, URLSearchParams, ReadableStream, ArrayBuffer, Uint8Array } = scope;
  const json = { type: 'application/json' };
  const bytes = { 'Content-Type': 'application/octet-stream', 'Pelmox-Body-Length': '2' };
  const bodies = {
    typedBlob: () => ({ body: new Blob(['{}'], json) }),
    untypedBlob: () => ({ body: new Blob(['{}']) }),
    bytesBlob: () => ({ body: new Blob(['{}']), headers: bytes }),
    file: () => ({ body: new File(['{}'], 'call.json', json) }),
    formDataWithBlob: () => {
      const form = new FormData();
      form.append('arguments', new Blob(['{}'], json), 'call.json');
      return { body: form };
    },
    urlSearchParams: () => ({ body: new URLSearchParams('key=pelmox.openai') }),
    readableStream: () => ({
      body: new ReadableStream({ start: (controller) => (controller.enqueue(new Uint8Array(2)), controller.close()) }),
      duplex: 'half',
    }),
    jsonText: () => ({ body: '{}', headers: { 'Content-Type': 'application/json' } }),
    arrayBuffer: () => ({ body: new ArrayBuffer(2), headers: bytes }),
    guessedToken: () => ({ body: new Blob(['{}'], json), headers: { 'Pelmox-Call-Token': 'a'.repeat(64) } }),
  };
  const outcomes = {};
  for (const [name, make] of Object.entries(bodies)) {
    try {
      const answer = await scope.fetch(address, { method: 'POST', cache: 'no-store', ...make() });
      outcomes[name] = { status: answer.status, text: await answer.text() };
    } catch (error) {
      outcomes[name] = { error: `${error?.name}: ${error?.message}` };
    }
  }
  return outcomes;
}

const address = `pelmox://localhost/__command/${encodeURIComponent('plugin:os|platform')}`;
const refusedUnread = (outcomes) =>
  Object.entries(outcomes).every(([name, outcome]) =>
    // The web view sends no stream bodies at all: that call never leaves the page.
    name === 'readableStream'
      ? outcome.status === 400 ? outcome.text === refusal : /^(NotSupportedError|TypeError)/.test(outcome.error ?? '')
      : outcome.status === 400 && outcome.text === refusal);
const stillAnswers = async () => (await ipc.invoke('plugin:os|platform')) === 'linux';

const fromPage = await postEveryBody(address);
const pageThenBridge = await stillAnswers();

// A frame without an address of its own shares the page's origin, though the policy lets no
// document load in it; the bridge is not there.
const frame = document.createElement('iframe');
document.body.append(frame);
const frameBridge = frame.contentWindow.__PELMOX_IPC__;
const fromFrame = await postEveryBody(address, frame.contentWindow);
frame.remove();
const frameThenBridge = await stillAnswers();

const workerSource = `${postEveryBody}\nonmessage = async (event) => postMessage(await postEveryBody(event.data));`;
const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
const fromWorker = await new Promise((resolve, reject) => {
  worker.onmessage = (event) => resolve(event.data);
  worker.onerror = (event) => reject(new Error(event.message));
  worker.postMessage(address);
});
worker.terminate();
const workerThenBridge = await stillAnswers();

// With the token the same call by hand is read and answered: the refusals above are the token's.
const withToken = await fetch(address, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'Pelmox-Call-Token': CALL_TOKEN },
  body: '{}',
  cache: 'no-store',
}).then(async (answer) => ({ status: answer.status, text: await answer.text() }));

// Page scripts run after the bridge and may hook whatever a call to fetch touches, and redefine
// what passes for bytes. A token they caught would let a Blob body reach the host.
const seen = [];
const hooked = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode',
  'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', Symbol.iterator];
for (const name of hooked) {
  Object.defineProperty(Object.prototype, name, { get() { seen.push(this); }, configurable: true });
}
const originals = {
  fetch: window.fetch,
  append: Headers.prototype.append,
  set: Headers.prototype.set,
  isView: ArrayBuffer.isView,
};
const watching = (original) =>
  function (...args) {
    seen.push(args);
    return original.apply(this, args);
  };
window.fetch = watching(originals.fetch);
Headers.prototype.append = watching(originals.append);
Headers.prototype.set = watching(originals.set);
Object.defineProperty(ArrayBuffer, Symbol.hasInstance, { value: () => true, configurable: true });
ArrayBuffer.isView = () => true;
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const blobAsBytes = await settle(
  ipc.invoke('plugin:fs|write_file', new Blob(['{}']), { headers: { path: '%2Ftmp%2Fx' } }),
);
const hookedCall = await settle(ipc.invoke('plugin:os|platform'));
// The hooks do catch the records of an ordinary call, as they would have caught the bridge's.
const control = { method: 'POST', headers: { 'X-Control': 'seen' }, body: '{}' };
await originals.fetch.call(window, address, control).then((answer) => answer.text());
const controlSeen = seen.includes(control);
for (const name of hooked) delete Object.prototype[name];
window.fetch = originals.fetch;
Headers.prototype.append = originals.append;
Headers.prototype.set = originals.set;
delete ArrayBuffer[Symbol.hasInstance];
ArrayBuffer.isView = originals.isView;
const holdsToken = (thing) => {
  try {
    const text = thing instanceof Headers ? [...thing].join() : JSON.stringify(thing) ?? '';
    return text.toLowerCase().includes('pelmox-call-token') || text.includes(CALL_TOKEN);
  } catch {
    return false;  // an object of the page's that cannot become text holds no header either
  }
};
const tokenSeen = seen.filter(holdsToken).length;
const afterAttack = await stillAnswers();

return {
  checks: {
    pageRefusedUnread: refusedUnread(fromPage),
    pageThenBridge,
    frameHasNoBridge: frameBridge === undefined,
    frameRefusedUnread: refusedUnread(fromFrame),
    frameThenBridge,
    workerRefusedUnread: refusedUnread(fromWorker),
    workerThenBridge,
    answeredWithTheToken: withToken.status === 200 && withToken.text === '"linux"',
    hooksCatchAnOrdinaryCall: controlSeen,
    tokenNeverSeen: tokenSeen === 0,
    blobNotSentAsBytes: blobAsBytes.error === 'Command plugin:fs|write_file: takes a raw body, not JSON',
    bridgeUnderHooks: hookedCall.value === 'linux',
    afterAttack,
  },
  details: { fromPage, fromFrame, fromWorker, withToken, seen: seen.length, tokenSeen, blobAsBytes, hookedCall },
};
