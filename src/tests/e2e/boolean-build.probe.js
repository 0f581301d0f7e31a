// Body of an async function run in the page once it has loaded: loads the "Boolean block"
// example, which the build worker evaluates with the boolean engine's WebAssembly under the
// page's policy (a policy that refuses generated code stops the engine, and the build). The
// studio helpers come first.
const revisions = () => textOf('.history-section summary');
const sample = () => [...document.querySelectorAll('.samples button')].find((button) => button.textContent.includes('Boolean block') && !button.disabled);

(await until('the Boolean block sample', sample)).click();
// The samples are enabled again once the load has ended, built or refused.
await until('the example or an error', () => (stageTitle() === 'Bored block' && sample()) || errorLine());
return {
  checks: {
    built: errorLine() === '' && revisions() === 'Revision history · 1',
    shown: stageTitle() === 'Bored block',
  },
  details: { error: errorLine(), revisions: revisions() },
};
