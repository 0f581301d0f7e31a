// Body of an async function run in the page once it has loaded: requests whose address is
// longer than the host takes, in each way a page loads something from the app's scheme, twenty
// at once where they are large, and requests whose address is exactly at the limit. With the
// host's web process extension (WITH_EXTENSION) no address past the limit leaves the page's
// process: the bridge refuses its call with the host's sentence before sending it, and every
// other load fails there. Without the extension the host refuses each with a short answer that
// names none of it. Either way the host goes on answering and serving the page, and answers an
// address at the limit, naming only the start of a command name that no command has.
const ipc = window.__PELMOX_IPC__;
const withExtension = WITH_EXTENSION;
const limit = 4096;
const refusal = 'The address sent to the host exceeds its limit of 4 KiB.';
const huge = 'n'.repeat(HUGE_MIB * 1024 * 1024);
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const stillAnswers = async () => (await settle(ipc.invoke('plugin:os|platform'))).value === 'linux';
// An address of `length` bytes as the web view sends it: `start`, then as many "n" as it takes
// to end with `last`, which the address holds URI-encoded (up to twelve bytes for one character).
const sized = (start, length, last = '') =>
  start + 'n'.repeat(length - start.length - encodeURIComponent(last).length) + last;
const lasts = ['', 'é', '€', '😀'];

const fetched = (address, init = {}) =>
  fetch(address, { cache: 'no-store', ...init }).then(
    async (answer) => ({ status: answer.status, text: await answer.text() }),
    (error) => ({ error: error.name }),
  );
const requested = (address) =>
  new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', address);
    request.onload = () => resolve({ status: request.status, text: request.responseText });
    request.onerror = () => resolve({ error: 'error', status: request.status });
    request.send();
  });
const imaged = (address) =>
  new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve('load');
    image.onerror = () => resolve('error');
    image.src = address;
  });
const framed = (address) =>
  new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.onload = () => {
      resolve({ shows: frame.contentWindow.location.href, text: frame.contentDocument?.body?.textContent ?? '' });
      frame.remove();
    };
    frame.src = address;
    document.body.append(frame);
  });
const twenty = (make) => Promise.all(Array.from({ length: 20 }, (_, i) => make(i)));

// Through the bridge: twenty calls at once, each naming a command of HUGE_MIB MiB; then names that
// make the address exactly as long as the limit, which the host answers, naming only their
// start, and one byte longer, whatever character ends them.
const longNames = await twenty(() => settle(ipc.invoke(huge, {})));
const afterLongNames = await stillAnswers();
const callAddress = 'pelmox://localhost/__command/';
const named = (length, last) => settle(ipc.invoke(sized(callAddress, length, last).slice(callAddress.length)));
const namesAtLimit = await Promise.all([...lasts, '|'].map((last) => named(limit, last)));
const namesPastLimit = await Promise.all([...lasts, '|'].map((last) => named(limit + 1, last)));

// Past the bridge, without its token: the address is refused before the token is looked at.
const byHand = await fetched(`pelmox://localhost/__command/${huge}`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: '{}',
});

// Page requests, which need no token, in every way a page makes them, each address its own:
// twenty paths of HUGE_MIB MiB at once by fetch, by XHR and as images; a long query; a frame.
const longPaths = await twenty((i) => fetched(`pelmox://localhost/assets/${i}${huge}`));
const longRequests = await twenty((i) => requested(`pelmox://localhost/assets/${i}${huge}.js`));
const longImages = await twenty((i) => imaged(`pelmox://localhost/assets/${i}${huge}.png`));
const longQuery = await fetched(`pelmox://localhost/index.html?view=${huge}`);
const longFrame = await framed(`pelmox://localhost/index.html?view=${huge}`);

// Paths exactly as long as the limit, which the host answers, and one byte longer.
const fileAddress = 'pelmox://localhost/assets/';
const pathsAtLimit = await Promise.all(lasts.map((last) => fetched(sized(fileAddress, limit, last))));
const pathsPastLimit = await Promise.all(lasts.map((last) => fetched(sized(fileAddress, limit + 1, last))));
const requestAtLimit = await requested(sized(fileAddress, limit));
const requestPastLimit = await requested(sized(fileAddress, limit + 1));

const pageStillServed = await fetched('pelmox://localhost/index.html');
const afterAll = await stillAnswers();

// Where the extension keeps a load in the page's process, it fails as a network error; where
// the host refuses it, with its short answer.
const refusedByTheHost = (outcome, status) => outcome.status === status && outcome.text === refusal;
const stopped = (outcome, status) => (withExtension ? outcome.error === 'TypeError' : refusedByTheHost(outcome, status));
const requestStopped = (outcome) =>
  withExtension ? outcome.error === 'error' && outcome.status === 0 : refusedByTheHost(outcome, 414);
const notFound = (outcome) => outcome.status === 404 && outcome.text === 'Not found';
const shown = (outcome) =>
  Object.fromEntries(Object.entries(outcome).map(([key, value]) => [key, String(value).slice(0, 300)]));
const answers = [...longNames, ...namesPastLimit].map((outcome) => outcome.error ?? '');
const longestAnswer = Math.max(...answers.map((answer) => answer.length));
return {
  checks: {
    longNamesRefused: longNames.every((outcome) => outcome.error === refusal),
    everyAnswerShort: longestAnswer === refusal.length,
    afterLongNames,
    namesAtLimitNamedInPart: namesAtLimit.every((outcome) => outcome.error === `Command ${'n'.repeat(256)}… not found`),
    namesPastLimitRefused: namesPastLimit.every((outcome) => outcome.error === refusal),
    byHandStopped: stopped(byHand, 400),
    longPathsStopped: longPaths.every((outcome) => stopped(outcome, 414)),
    longRequestsStopped: longRequests.every(requestStopped),
    longImagesFail: longImages.every((outcome) => outcome === 'error'),
    longQueryStopped: stopped(longQuery, 414),
    // The page's policy lets no document load in a frame: it stays empty, the host's answer unseen.
    longFrameEmpty: longFrame.shows === 'about:blank' && longFrame.text === '',
    pathsAtLimitAnswered: pathsAtLimit.every(notFound) && notFound(requestAtLimit),
    pathsPastLimitStopped: pathsPastLimit.every((outcome) => stopped(outcome, 414)) && requestStopped(requestPastLimit),
    pageStillServed: pageStillServed.status === 200 && pageStillServed.text.includes('<div id="root"></div>'),
    afterAll,
  },
  details: {
    withExtension,
    longestAnswer,
    longNames: longNames.slice(0, 2).map(shown),
    namesAtLimit: namesAtLimit.map(shown),
    namesPastLimit: namesPastLimit.map(shown),
    byHand: shown(byHand),
    longPaths: longPaths.slice(0, 2).map(shown),
    longRequests: longRequests.slice(0, 2).map(shown),
    longImages: longImages.slice(0, 2),
    longQuery: shown(longQuery),
    longFrame: shown(longFrame),
    pathsAtLimit: pathsAtLimit.map(shown),
    pathsPastLimit: pathsPastLimit.map(shown),
    requestAtLimit: shown(requestAtLimit),
    requestPastLimit: shown(requestPastLimit),
  },
};
