// Body of an async function run in the studio after studio-helpers.js: a Tripo model from a
// reference image in the mesh panel, as a user makes one: Tripo with its saved key, an image,
// the limits saved, generate. This test build sends Tripo's requests to the harness's
// stand-in. The harness puts in API_KEY and IMAGE_BASE64 (the PNG file's bytes) and checks
// what reached the stand-in.
const apiKey = 'API_KEY';
const image = Uint8Array.from(atob('IMAGE_BASE64'), (char) => char.charCodeAt(0));
const readyNotice = 'Model is ready. Add it to your project when you’re ready.';

await studioReady();
// The key as "Save key securely" left it in an earlier session. Choosing Tripo fills the key
// field from the key store whenever that answers, which could overwrite a key typed meanwhile.
await ipc.invoke('plugin:sealed-coffret|set_item', { key: 'pelmox.tripo', value: apiKey, requireAuth: null });

const panel = [...document.querySelectorAll('details.mesh-panel')].find(
  (section) => section.querySelector('summary')?.textContent === 'Detailed mesh generation · Preview',
);
await clickOn(panel.querySelector('summary'));
const labelled = (label) => until(`the field "${label}"`, () => panel.querySelector(`[aria-label="${label}"]`));
const meshError = () => panel.querySelector('.error[role="alert"]')?.textContent ?? '';
const meshNotice = () => panel.querySelector('[role="status"]')?.textContent ?? '';

choose(await until('the service selection', () => panel.querySelector('select')), 'tripo');
const keyField = await labelled('Mesh API key');
await until('the saved Tripo key in its field', () => keyField.value === apiKey);

// The file chooser's answer: the PNG as the file the user picked.
const chooser = await labelled('Mesh reference image');
const picked = new DataTransfer();
picked.items.add(new File([image], 'lantern.png', { type: 'image/png' }));
chooser.files = picked.files;
chooser.dispatchEvent(new Event('change', { bubbles: true }));
await until('the reference image shown', () => panel.querySelector('img.mesh-reference'));

await clickOn(await button('Save generation limits'));
await until('the limits saved', () => meshNotice() === 'Generation limits saved.');
await clickOn(await button('Generate detailed mesh · 30 credits'));
// The job list is read again from the ledger only after the notice shows.
const jobs = () => [...panel.querySelectorAll('.mesh-jobs > li')];
const jobLine = () => jobs()[0]?.querySelector('.help')?.textContent ?? '';
await until('the generation to end', () => meshError() !== '' || (meshNotice() === readyNotice && jobLine().includes(' ready ')), 240_000);

return {
  checks: {
    noError: meshError() === '',
    modelReady: meshNotice() === readyNotice,
    oneJob: jobs().length === 1,
    imageJobReady: jobLine() === 'model · ready · 100% · 30 credits reserved',
    namedAsAnImageJob: jobs()[0]?.querySelector('strong')?.textContent === 'Image model',
  },
  details: {
    error: meshError(),
    notice: meshNotice(),
    jobs: jobs().map((job) => job.textContent),
  },
};
