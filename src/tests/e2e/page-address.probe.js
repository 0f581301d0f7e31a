// Body of an async function run in the page once it has loaded: the page gives itself an address
// of 20 MiB with history.pushState, which loads nothing and asks the host's policy nothing, makes
// twenty calls at once, and puts its address back. The web view hands the pushed address to the
// host whole; the host reads none of it: while the page's address is over the limit the page has
// no origin there, so each call gets the short refusal of a page that is not the app's. Once the
// address is back, calls and the page are served again.
const ipc = window.__PELMOX_IPC__;
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const platform = () => settle(ipc.invoke('plugin:os|platform'));
const start = location.href;
const before = await platform();

history.pushState(null, '', `${location.pathname}?view=${'n'.repeat(20 * 1024 * 1024)}`);
const pushed = location.href.length;
const underIt = await Promise.all(Array.from({ length: 20 }, platform));
history.replaceState(null, '', start);

const after = await platform();
const page = await fetch('pelmox://localhost/index.html', { cache: 'no-store' }).then(
  async (answer) => ({ status: answer.status, text: await answer.text() }),
  (error) => ({ error: error.name }),
);
const refusal = 'Command plugin:os|platform not allowed by ACL';
return {
  checks: {
    servedBefore: before.value === 'linux',
    pushedPastTheLimit: pushed > 20 * 1024 * 1024,
    callsUnderItRefusedShortly: underIt.every((outcome) => outcome.error === refusal),
    backAtTheStart: location.href === start,
    servedAfter: after.value === 'linux',
    pageStillServed: page.status === 200 && page.text.includes('<div id="root"></div>'),
  },
  details: { start, pushed, underIt: underIt.slice(0, 2), after, pageStatus: page.status ?? page.error },
};
