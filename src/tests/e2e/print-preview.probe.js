// Body of an async function run in the studio after studio-helpers.js: the offline demo makes
// a robot, "Prepare to print" checks it, and the page tells the harness where the print bed
// preview lies in the window (a "region" request). The harness watches that part of the screen
// until the preview shows the model, then closes the dialog with Escape as a user would.
const setText = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
};
const dialogStatus = () => textOf('dialog.print-dialog .print-footer [role="status"]');

await studioReady();
setText(byId('prompt'), 'a robot');
(await button('Generate model ↗')).click();
(await button('Prepare to print')).click();
await until('the geometry checks', () => dialogStatus() === 'Geometry checks complete.', 120_000);
const canvas = await until('the preview', () => document.querySelector('dialog.print-dialog .print-preview canvas'));
const box = canvas.getBoundingClientRect();
const region = `${Math.floor(box.width)}x${Math.floor(box.height)}+${Math.ceil(box.x)}+${Math.ceil(box.y)}`;
await userInput('region', region);
await until('the dialog to close', () => document.querySelector('dialog.print-dialog') === null, 180_000);

return {
  checks: {
    previewSized: box.width > 100 && box.height > 100,
    onePixelPerPoint: window.devicePixelRatio === 1,
  },
  details: { region, status: dialogStatus(), error: errorLine() },
};
