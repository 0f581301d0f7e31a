// Helpers of the probes that drive the studio as a user does; the harness puts this file in
// front of such a probe's function body. Typing, key presses and clicks are real input: the
// page asks the harness for them by writing a request file into the app's cache folder (in
// place of INPUT_REQUEST), the harness sends them to the window with xdotool and removes the
// file, and the page waits for their effect.
const ipc = window.__PELMOX_IPC__;

/**
 * Answers the first truthy value of `test`, polled every 50 ms; fails naming `what` after `ms`,
 * a bound for a hang only, as a loaded machine may take a minute for a step.
 */
const until = async (what, test, ms = 120_000) => {
  const end = performance.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};

const byId = (id) => document.getElementById(id);
const textOf = (selector) => document.querySelector(selector)?.textContent ?? '';
const errorLine = () => textOf('aside.panel > .error[role="alert"]');
const noticeLine = () => textOf('aside.panel > .notice[role="status"]');
const primaryButton = () => document.querySelector('aside.panel button.primary');
const stageTitle = () => textOf('.stage-header h1');

/** The AI runs started so far: the primary button reads "Working…" while one runs. */
let runsStarted = 0;
const runRunning = () => primaryButton()?.textContent === 'Working…';
{
  let running = false;
  new MutationObserver(() => {
    if (runRunning() && !running) runsStarted += 1;
    running = runRunning();
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
}

/** Starts an AI run with `start` and waits for it to end. */
const aRun = async (start) => {
  const before = runsStarted;
  await start();
  await until('the run to start', () => runsStarted > before);
  await until('the run to end', () => !runRunning(), 240_000);
};

/**
 * Input from the harness: `type` a text, press `key` (xdotool key names), `click` at "x y" in
 * the window, or answer the next `save` dialog.
 */
const userInput = async (action, text) => {
  const request = new TextEncoder().encode(`${action} ${text}`);
  await ipc.invoke('plugin:fs|write_file', request, { headers: { path: encodeURIComponent('INPUT_REQUEST') } });
};

/** Types `text` into a field in place of what it holds. */
const typeInto = async (field, text) => {
  field.focus();
  field.select();
  await userInput('type', text);
  await until(`"${text}" typed into #${field.id}`, () => field.value === text);
};

/** Presses a key with `element` focused. */
const pressOn = async (element, key) => {
  element.focus();
  await userInput('key', key);
};

/** Clicks the middle of `element` with the mouse and waits for the page to receive that click. */
const clickOn = async (element) => {
  element.scrollIntoView({ block: 'center', behavior: 'instant' });
  const box = element.getBoundingClientRect();
  let clicked = false;
  const seen = (event) => {
    if (event.isTrusted && element.contains(event.target)) clicked = true;
  };
  document.addEventListener('click', seen, true);
  try {
    await userInput('click', `${Math.round(box.x + box.width / 2)} ${Math.round(box.y + box.height / 2)}`);
    await until(`a click on ${element.textContent}`, () => clicked);
  } finally {
    document.removeEventListener('click', seen, true);
  }
};

/** The enabled button whose whole text is `name`. */
const button = (name) =>
  until(`an enabled button "${name}"`, () =>
    [...document.querySelectorAll('button')].find((candidate) => candidate.textContent === name && !candidate.disabled),
  );

/** Picks an option of a select as the studio's change handler sees it. */
const choose = (select, value) => {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
  select.dispatchEvent(new Event('change', { bubbles: true }));
};

/** Waits for the studio to be usable: the provider controls enable once the saved keys are loaded. */
const studioReady = () =>
  until('the provider controls to enable', () => {
    const select = byId('provider');
    return select && !select.matches(':disabled') ? select : null;
  });
