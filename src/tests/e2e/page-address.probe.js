// Body of an async function run in the page once it has loaded: the page gives itself an address
// of 20 MiB with history.pushState, which loads nothing and asks the host's policy nothing, makes
// twenty calls at once, and puts its address back. The web view hands the page's address to the
// host with each request it makes. BY_HAND false: the calls go through the bridge, which sends
// none of them while the page's address is over the limit and rejects each with the host's
// sentence. BY_HAND true: the page makes them itself, and the host, which reads no page address
// past the limit, refuses each shortly. Once the address is back, calls and the page are served.
const byHand = BY_HAND;
const ipc = window.__PELMOX_IPC__;
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const platform = () => settle(ipc.invoke('plugin:os|platform'));
const handMade = () =>
  settle(
    fetch('pelmox://localhost/__command/plugin%3Aos%7Cplatform', { method: 'POST', body: 'null', headers: { 'Content-Type': 'application/json' } }).then(
      async (answer) => ({ status: answer.status, text: await answer.text() }),
    ),
  );
const start = location.href;
const before = await platform();

history.pushState(null, '', `${location.pathname}?view=${'n'.repeat(20 * 1024 * 1024)}`);
const pushed = location.href.length;
const underIt = await Promise.all(Array.from({ length: 20 }, byHand ? handMade : platform));
history.replaceState(null, '', start);

const after = await platform();
const page = await fetch('pelmox://localhost/index.html', { cache: 'no-store' }).then(
  async (answer) => ({ status: answer.status, text: await answer.text() }),
  (error) => ({ error: error.name }),
);
const refusedShortly = byHand
  ? (outcome) => outcome.value?.status === 400 && outcome.value.text === "Only the app's command bridge may call the host."
  : (outcome) => outcome.error === 'The address sent to the host exceeds its limit of 4 KiB.';
return {
  checks: {
    servedBefore: before.value === 'linux',
    pushedPastTheLimit: pushed > 20 * 1024 * 1024,
    callsUnderItRefusedShortly: underIt.every(refusedShortly),
    backAtTheStart: location.href === start,
    servedAfter: after.value === 'linux',
    pageStillServed: page.status === 200 && page.text.includes('<div id="root"></div>'),
  },
  details: { start, pushed, underIt: underIt.slice(0, 2), after, pageStatus: page.status ?? page.error },
};
