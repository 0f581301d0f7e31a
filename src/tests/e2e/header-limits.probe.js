// Body of an async function run in the page once it has loaded: calls whose headers are far
// larger than anything the page needs, through the bridge and past it, and web requests whose
// own headers are. The host must refuse each before taking anything from it, and go on
// answering. Nothing is sent beyond the host: the web requests go to an allow-listed loopback
// port and are cancelled once started.
const ipc = window.__PELMOX_IPC__;
const kib = 1024;
const mib = 1024 * kib;
const callRefusal = 'The headers sent to the host exceed its limit of 64 KiB (or 100 headers) for one call.';
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const stillAnswers = async () => (await settle(ipc.invoke('plugin:os|platform'))).value === 'linux';
const pad = (size) => 'a'.repeat(size);

// Option headers of 20 MiB, twenty calls at once, on a command that would wait for its answer.
const huge = pad(20 * mib);
const bigOptions = await Promise.all(
  Array.from({ length: 20 }, () => settle(ipc.invoke('plugin:http|fetch_send', { rid: 1 }, { headers: { pad: huge } }))),
);
const afterBigOptions = await stillAnswers();
// The same call with an option header well within the limit is the command's to answer.
const fittingOption = await settle(ipc.invoke('plugin:os|platform', {}, { headers: { pad: pad(32 * kib) } }));
const manyOptions = await settle(
  ipc.invoke('plugin:os|platform', {}, { headers: Object.fromEntries(Array.from({ length: 120 }, (_, i) => [`o${i}`, 'v'])) }),
);

// Past the bridge, without its token: the headers are refused before the token is looked at.
const byHand = await fetch(`pelmox://localhost/__command/${encodeURIComponent('plugin:os|platform')}`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Pad': pad(mib) },
  body: '{}',
  cache: 'no-store',
}).then(async (answer) => ({ status: answer.status, text: await answer.text() }), (error) => ({ error: String(error) }));

// Web requests: the headers the page gives the host to send.
const start = (headers) =>
  settle(ipc.invoke('plugin:http|fetch', new Uint8Array(0), {
    headers: {
      'client-config': encodeURIComponent(
        JSON.stringify({ method: 'GET', url: 'http://127.0.0.1:11434/v1/chat/completions', headers }),
      ),
    },
  }));
const sized = (name, size) => [name, pad(size - name.length)];
const atLimit = await start([sized('x-one', 8 * kib)]);
if (typeof atLimit.value === 'number') await settle(ipc.invoke('plugin:http|fetch_cancel', { rid: atLimit.value }));
const pastOne = await start([sized('x-one', 8 * kib + 1)]);
const pastAll = await start([sized('x-a', 8 * kib), sized('x-b', 8 * kib), ['x', '']]);
const tooMany = await start(Array.from({ length: 101 }, (_, i) => [`x-${i}`, '']));
const hugeOutgoing = await start([['x-pad', huge]]);
const afterAll = await stillAnswers();

return {
  checks: {
    bigOptionsRefused: bigOptions.every((outcome) => outcome.error === callRefusal),
    afterBigOptions,
    fittingOptionAnswered: fittingOption.value === 'linux',
    manyOptionsRefused: manyOptions.error === callRefusal,
    byHandRefused: byHand.status === 400 && byHand.text === callRefusal,
    outgoingAtTheLimitStarts: typeof atLimit.value === 'number',
    outgoingHeaderPastItsLimit: pastOne.error === 'request header too large: x-one (more than 8 KiB with its value)',
    outgoingHeadersPastTheirLimit: pastAll.error === 'request headers too large: more than 16 KiB together',
    tooManyOutgoingHeaders: tooMany.error === 'too many request headers: more than 100',
    hugeOutgoingRefusedByTheChannel: hugeOutgoing.error === callRefusal,
    afterAll,
  },
  details: { bigOptions: bigOptions.slice(0, 2), fittingOption, manyOptions, byHand, atLimit, pastOne, pastAll, tooMany, hugeOutgoing },
};
