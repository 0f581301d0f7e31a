// Body of an async function run in the page once it has loaded: loads the "Boolean block"
// example, which the build worker evaluates with the boolean engine's WebAssembly under the
// page's policy, and checks it in "Prepare to print".
const until = async (what, test, ms = 60_000) => {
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
const enabledButton = (selector, text) => [...document.querySelectorAll(selector)].find((button) => button.textContent.includes(text) && !button.disabled);

(await until('the Boolean block sample', () => enabledButton('.samples button', 'Boolean block'))).click();
await until('the example or an error', () => textOf('.history-section summary') === 'Revision history · 1' || errorLine());
const built = errorLine() === '';
let status = '';
let rows = {};
if (built) {
  (await until('Prepare to print', () => enabledButton('.toolbar button', 'Prepare to print'))).click();
  status = await until('the checks', () => textOf('dialog.print-dialog .print-footer [role="status"]') === 'Geometry checks complete.' ? 'complete' : textOf('dialog.print-dialog .print-footer [role="alert"]'));
  rows = Object.fromEntries([...document.querySelectorAll('dialog.print-dialog .print-table tbody tr')].map((row) => [row.querySelector('th').textContent, row.querySelector('td').textContent]));
}
return {
  checks: {
    built,
    checked: status === 'complete',
    exportable: textOf('dialog.print-dialog .print-ok') === 'No blocking issues in the performed topology checks.',
    oneClosedShell: rows['Open edges'] === '0' && rows['Non-manifold edges'] === '0' && rows['Separate shells'] === '1',
  },
  details: { error: errorLine(), status, rows },
};
