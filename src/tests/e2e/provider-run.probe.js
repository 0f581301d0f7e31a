// Body of an async function run in the studio after studio-helpers.js: the local provider,
// run first against a loopback port outside the URL allow-list, then against the harness's
// model server on an allowed port. The harness puts in ALLOWED_PORT, OUTSIDE_PORT, PROMPT_TEXT
// and API_KEY, and checks what reached its server.
const allowedPort = ALLOWED_PORT;
const outsidePort = OUTSIDE_PORT;
const promptText = 'PROMPT_TEXT';
const apiKey = 'API_KEY';

const select = await studioReady();
const startError = errorLine();
if (startError !== '') throw new Error(`the studio started with the error "${startError}"`);
choose(select, 'local');
const baseUrl = await until('the server URL field', () => byId('base-url'));
const defaultBaseUrl = baseUrl.value;
await typeInto(byId('api-key'), apiKey);
await typeInto(byId('prompt'), promptText);

// Outside the allow-list: the host refuses before connecting, and the studio says so.
const outsideUrl = `http://127.0.0.1:${outsidePort}/v1`;
await typeInto(baseUrl, outsideUrl);
await aRun(() => pressOn(byId('prompt'), 'ctrl+Return'));
const refusal = errorLine();
const titleAfterRefusal = stageTitle();

// On the allowed port: the model comes from the server through the host.
await typeInto(baseUrl, `http://127.0.0.1:${allowedPort}/v1`);
await aRun(async () => pressOn(await button('Generate model ↗'), 'Return'));
const parts = [...document.querySelectorAll('[role="group"][aria-label="Model parts"] button')].map(
  (part) => part.firstChild?.textContent ?? '',
);

return {
  checks: {
    defaultBaseUrl: defaultBaseUrl === 'http://localhost:11434/v1',
    refusedWithTheHostsText: refusal === `url not allowed on the configured scope: ${outsideUrl}/chat/completions`,
    noModelAfterTheRefusal: titleAfterRefusal === 'Make room for your next idea.',
    modelShown: stageTitle() === 'Loopback lantern',
    partCount: /^3 parts · /.test(textOf('.stage-header .status-line')),
    projectNamed: document.querySelector('.workspace-header input')?.value === 'Loopback lantern',
    partsListed: JSON.stringify(parts) === JSON.stringify(['◇ base', '◇ globe', '◇ cap']),
    errorCleared: errorLine() === '',
    emptyStateGone: document.querySelector('.empty') === null,
    editNext: primaryButton().textContent === 'Apply change ↗',
  },
  details: {
    defaultBaseUrl,
    refusal,
    title: stageTitle(),
    status: textOf('.stage-header .status-line'),
    parts,
    error: errorLine(),
    notice: noticeLine(),
  },
};
