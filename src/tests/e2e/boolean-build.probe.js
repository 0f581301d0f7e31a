// Body of an async function run in the page once it has loaded: loads the "Boolean block"
// example, which the build worker evaluates with the boolean engine's WebAssembly under the
// page's policy (a policy that refuses generated code stops the engine, and the build).
const until = async (what, test, ms = 75_000) => {
  const end = performance.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const textOf = (selector) => document.querySelector(selector)?.textContent ?? '';
const errorLine = () => textOf('aside.panel > .error[role="alert"]');
const revisions = () => textOf('.history-section summary');
const sample = () => [...document.querySelectorAll('.samples button')].find((button) => button.textContent.includes('Boolean block') && !button.disabled);

const title = () => textOf('.stage-header h1');

(await until('the Boolean block sample', sample)).click();
// The samples are enabled again once the load has ended, built or refused.
await until('the example or an error', () => (title() === 'Bored block' && sample()) || errorLine());
return {
  checks: {
    built: errorLine() === '' && revisions() === 'Revision history · 1',
    shown: title() === 'Bored block',
  },
  details: { error: errorLine(), revisions: revisions() },
};
