// Body of an async function run in the page once it has loaded: calls and page requests whose
// address is far longer than any the page needs, twenty at once, through the bridge and past
// it. The host must refuse each before copying it, with a short answer that names none of it,
// and go on answering; a name within the limit that no command has is named only in part.
const ipc = window.__PELMOX_IPC__;
const mib = 1024 * 1024;
const refusal = 'The address sent to the host exceeds its limit of 4 KiB.';
const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) }));
const stillAnswers = async () => (await settle(ipc.invoke('plugin:os|platform'))).value === 'linux';
const answerOf = (request) =>
  request.then(
    async (answer) => ({ status: answer.status, text: await answer.text() }),
    (error) => ({ error: String(error) }),
  );
const huge = 'n'.repeat(20 * mib);

// Through the bridge: twenty calls at once, each naming a command of 20 MiB.
const longNames = await Promise.all(Array.from({ length: 20 }, () => settle(ipc.invoke(huge, {}))));
const afterLongNames = await stillAnswers();

// A name within the limit that no command has: its refusal names only its start.
const withinLimit = await settle(ipc.invoke('n'.repeat(4000)));

// Past the bridge, without its token: the address is refused before the token is looked at.
const byHand = await answerOf(
  fetch(`pelmox://localhost/__command/${huge}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{}',
    cache: 'no-store',
  }),
);

// Page requests, which need no token: twenty paths of 20 MiB at once, and a long query.
const longPaths = await Promise.all(
  Array.from({ length: 20 }, () => answerOf(fetch(`pelmox://localhost/assets/${huge}`, { cache: 'no-store' }))),
);
const longQuery = await answerOf(fetch(`pelmox://localhost/index.html?view=${huge}`, { cache: 'no-store' }));
const pageStillServed = await answerOf(fetch('pelmox://localhost/index.html', { cache: 'no-store' }));
const afterAll = await stillAnswers();

const shown = (outcome) =>
  Object.fromEntries(Object.entries(outcome).map(([key, value]) => [key, String(value).slice(0, 300)]));
const answers = [...longNames.map((outcome) => outcome.error ?? ''), ...longPaths.map((outcome) => outcome.text ?? '')];
const longestAnswer = Math.max(...answers.map((answer) => answer.length));
return {
  checks: {
    longNamesRefused: longNames.every((outcome) => outcome.error === refusal),
    everyAnswerShort: longestAnswer === refusal.length,
    afterLongNames,
    withinLimitNamedInPart:
      withinLimit.error === `Command ${'n'.repeat(256)}… not found` && withinLimit.error.length < 300,
    byHandRefused: byHand.status === 400 && byHand.text === refusal,
    longPathsRefused: longPaths.every((outcome) => outcome.status === 414 && outcome.text === refusal),
    longQueryRefused: longQuery.status === 414 && longQuery.text === refusal,
    pageStillServed: pageStillServed.status === 200 && pageStillServed.text.includes('<div id="root"></div>'),
    afterAll,
  },
  details: {
    longestAnswer,
    longNames: longNames.slice(0, 2).map(shown),
    withinLimit: shown(withinLimit),
    byHand: shown(byHand),
    longPaths: longPaths.slice(0, 2).map(shown),
    longQuery: shown(longQuery),
  },
};
