// Body of an async function run in the studio after studio-helpers.js: the offline demo makes
// a robot; "Present & share" then, for each image shape in SHAPES, titles the presentation
// "Robot <shape>", saves its PNG still and records its 4-second turntable video from the same
// view through the web view's video encoder. The harness answers each save dialog (a "save"
// request) and compares the saved videos' frames with the saved stills. The page plays each
// recording in the turntable preview to read its length and size.
const setValue = (field, text) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
};
const notice = () => textOf('.workbench .notice[role="status"]');
const alert = () => textOf('.workbench .error[role="alert"]');
const labelled = (label, selector) =>
  [...document.querySelectorAll('.workbench label')].find((element) => element.textContent.trim().startsWith(label))?.querySelector(selector);
/** Still (and, at 1024 pixels, video) size of each image shape. */
const sizes = { square: '1024 × 1024', landscape: '1024 × 576', portrait: '820 × 1024' };

/** Starts an export with `label`, answers its save dialog and waits for the export to end. */
const exportAndSave = async (label, what) => {
  (await button(label)).click();
  await until(`the ${what} export to start`, () => notice() === '');
  await userInput('save', what);
  await until(`the ${what} export to end`, () => notice() !== '' || alert() !== '', 900_000);
  return { notice: notice(), error: alert() };
};

await studioReady();
localStorage.setItem('pelmox.presentation', JSON.stringify({ background: 'BACKGROUND' }));
setValue(byId('prompt'), 'a robot');
(await button('Generate model ↗')).click();
(await button('Present & share')).click();
await button('Fit presentation');

const checks = {};
const details = {};
let previewAddress = '';
for (const shape of SHAPES) {
  choose(await until('the image shape', () => labelled('Image shape', 'select')), shape);
  setValue(labelled('Presentation title', 'input'), `Robot ${shape}`);
  const still = await exportAndSave(`Save PNG · ${sizes[shape]}`, `${shape} still`);
  const video = await exportAndSave('Record turntable video', `${shape} video`);
  const preview = await until('the turntable preview', () => {
    const element = document.querySelector('.turntable-preview video');
    return element && element.src !== previewAddress ? element : null;
  });
  previewAddress = preview.src;
  await until('the recording to load', () => preview.readyState >= 1 || preview.error !== null);
  const size = `${preview.videoWidth} × ${preview.videoHeight}`;
  Object.assign(checks, {
    [`${shape}StillSaved`]: still.notice === 'Export saved.' && still.error === '',
    [`${shape}VideoSaved`]: video.notice === 'Export saved.' && video.error === '',
    [`${shape}FourSeconds`]: Math.abs(preview.duration - 4) < 0.05,
    [`${shape}Size`]: size === sizes[shape],
  });
  details[shape] = { still, video, duration: preview.duration, size };
}
return { checks, details };
