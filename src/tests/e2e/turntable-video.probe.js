// Body of an async function run in the studio after studio-helpers.js: the offline demo makes
// a robot, "Present & share" records its 4-second turntable video through the web view's video
// encoder, and the harness answers the save dialog (a "save" request). The page then plays the
// recording in the turntable preview to read its length and size.
const setText = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
};
const notice = () => textOf('.workbench .notice[role="status"]');
const alert = () => textOf('.workbench .error[role="alert"]');

await studioReady();
// The smallest video shape, 1024 × 576, so the frames draw and encode sooner.
localStorage.setItem('pelmox.presentation', JSON.stringify({ aspect: 'landscape' }));
setText(byId('prompt'), 'a robot');
(await button('Generate model ↗')).click();
(await button('Present & share')).click();
await button('Fit presentation');
(await button('Record turntable video')).click();
await userInput('save', 'video');
await until('the export to end', () => notice() !== '' || alert() !== '', 900_000);
const video = await until('the turntable preview', () => document.querySelector('.turntable-preview video'));
await until('the recording to load', () => video.readyState >= 1 || video.error !== null);

return {
  checks: {
    saved: notice() === 'Export saved.',
    noError: alert() === '',
    fourSeconds: Math.abs(video.duration - 4) < 0.05,
    landscapeSize: video.videoWidth === 1024 && video.videoHeight === 576,
  },
  details: { notice: notice(), error: alert(), duration: video.duration, size: [video.videoWidth, video.videoHeight] },
};
