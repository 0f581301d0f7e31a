// Body of an async function run in the studio after studio-helpers.js: the offline demo makes
// a robot; "Present & share" saves its PNG still, then records its 4-second turntable video
// through the web view's video encoder from the same view, and the harness answers each save
// dialog (a "save" request) and compares the saved video's frames with the saved still. The
// page plays the recording in the turntable preview to read its length and size.
const setText = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
};
const notice = () => textOf('.workbench .notice[role="status"]');
const alert = () => textOf('.workbench .error[role="alert"]');

/** Starts an export with `label`, answers its save dialog and waits for the export to end. */
const exportAndSave = async (label, what) => {
  (await button(label)).click();
  await until(`the ${what} export to start`, () => notice() === '');
  await userInput('save', what);
  await until(`the ${what} export to end`, () => notice() !== '' || alert() !== '', 900_000);
  return { notice: notice(), error: alert() };
};

await studioReady();
// The smallest video shape, 1024 × 576, so the frames draw and encode sooner; a background of
// the user's choice.
localStorage.setItem('pelmox.presentation', JSON.stringify({ aspect: 'landscape', background: 'BACKGROUND' }));
setText(byId('prompt'), 'a robot');
(await button('Generate model ↗')).click();
(await button('Present & share')).click();
await button('Fit presentation');
const still = await exportAndSave('Save PNG · 1024 × 576', 'still');
const video = await exportAndSave('Record turntable video', 'video');
const preview = await until('the turntable preview', () => document.querySelector('.turntable-preview video'));
await until('the recording to load', () => preview.readyState >= 1 || preview.error !== null);

return {
  checks: {
    stillSaved: still.notice === 'Export saved.' && still.error === '',
    videoSaved: video.notice === 'Export saved.' && video.error === '',
    fourSeconds: Math.abs(preview.duration - 4) < 0.05,
    landscapeSize: preview.videoWidth === 1024 && preview.videoHeight === 576,
  },
  details: { still, video, duration: preview.duration, size: [preview.videoWidth, preview.videoHeight] },
};
