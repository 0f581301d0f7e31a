// Body of an async function run in the studio after studio-helpers.js: the offline demo makes a
// robot, the Scene JSON editor replaces it with a block and three pegs, whose compact link is
// longer than the host's 4 KiB limit for its own addresses yet within the 12,000 characters a
// link may have, and "Present & share" opens. The harness writes the viewer address the front
// end was built with into `hostedAddress`, nothing for a build without one.
//
// Without one, nothing in the dialog points at the app's own scheme, "Create viewer link" is off,
// the sentence that links need a hosted viewer page is shown, and a saved viewer file (the
// harness answers the save dialog) gets a notice that sends no one to an address.
//
// With one, the link and the viewer address start with it. Opening them by script alone, and
// real clicks on new-window links to the app's own scheme, to a web address with user
// information, or to one a byte longer than the host hands the browser (16 KiB) or of 20 MiB,
// must reach no browser; real clicks on "Open viewer", "viewer address" and links of 4,097 bytes,
// 12,000 bytes (the longest compact link) and exactly 16 KiB must reach it. The harness's stub
// browser records what it is given, and the harness compares that with `details.expectedOpened`.
const hostedAddress = 'HOSTED_ADDRESS';
const noHostedViewer = 'Viewer links need a hosted viewer page, and this program has none: save a viewer file and send it instead.';
const peg = (id, x) => ({
  id,
  type: 'cylinder',
  params: { radius: 0.04, height: 0.12 },
  position: [x, 0.21, 0],
  material: { color: '#5a8fd6' },
});
const peggedBlock = {
  version: 3,
  name: 'Pegged block',
  units: 'm',
  nodes: [
    { id: 'block', type: 'box', params: { width: 0.4, height: 0.3, depth: 0.2 }, material: { color: '#ef9b55' } },
    peg('peg-left', -0.12),
    peg('peg-middle', 0),
    peg('peg-right', 0.12),
  ],
};
const setText = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
};
const dialog = () => document.querySelector('dialog.presentation-dialog');
const notice = () => textOf('.workbench .notice[role="status"]');
const alert = () => textOf('.workbench .error[role="alert"]');
const shareSection = () =>
  [...document.querySelectorAll('.workbench fieldset')].find((section) => section.querySelector('legend')?.textContent === 'Share a model viewer');
const linkNamed = (name) => [...dialog().querySelectorAll('a')].find((link) => link.textContent.trim() === name);
/** Every address and text the dialog shows that names the app's own scheme. */
const appSchemeShown = () => {
  const shown = [
    ...[...dialog().querySelectorAll('[href], [src]')].map((element) => element.getAttribute('href') ?? element.getAttribute('src')),
    ...[...dialog().querySelectorAll('input, textarea')].map((field) => field.value),
    dialog().textContent,
  ];
  return shown.filter((text) => /pelmox:/i.test(text));
};

await studioReady();
setText(byId('prompt'), 'a robot');
(await button('Generate model ↗')).click();
(await button('Scene JSON')).click();
const editor = await until('the Scene JSON editor', () => document.querySelector('textarea[aria-label="Scene JSON"]:enabled'));
setText(editor, JSON.stringify(peggedBlock));
(await button('Apply JSON')).click();
await until('the block as the second revision', () => textOf('.history-section summary') === 'Revision history · 2');
(await button('Present & share')).click();
await button('Fit presentation');
await button('Save viewer file');

const checks = {};
const details = {};
if (!hostedAddress) {
  const createLink = [...shareSection().querySelectorAll('button')].find((element) => element.textContent === 'Create viewer link');
  const sentence = [...shareSection().querySelectorAll('p')].find((paragraph) => paragraph.textContent === noHostedViewer);
  Object.assign(checks, {
    sentenceShown: sentence !== undefined,
    sentenceDescribesTheButton: sentence !== undefined && createLink?.getAttribute('aria-describedby') === sentence.id,
    createLinkOff: createLink?.disabled === true,
    noViewerLink: dialog().querySelector('.viewer-link') === null,
    noViewerAddress: linkNamed('viewer address') === undefined,
  });
  details.appSchemeBeforeSaving = appSchemeShown();
  (await button('Save viewer file')).click();
  await until('the save to start', () => notice() === '');
  await userInput('save', 'viewer file');
  await until('the viewer file to be saved', () => notice() !== '' || alert() !== '');
  Object.assign(details, { notice: notice(), error: alert(), appSchemeAfterSaving: appSchemeShown() });
  Object.assign(checks, {
    savedNoticeSendsNoOneToAnAddress: details.notice === 'Viewer file saved. Any Pelmox viewer page opens it.',
    nothingNamesTheAppsScheme: details.appSchemeBeforeSaving.length === 0 && details.appSchemeAfterSaving.length === 0,
  });
} else {
  (await button('Create viewer link')).click();
  const field = await until('the viewer link', () => dialog().querySelector('.viewer-link input'));
  const link = field.value;
  const openViewer = linkNamed('Open viewer');
  const viewerAddress = linkNamed('viewer address');
  Object.assign(details, { link, viewerAddress: viewerAddress?.href, appScheme: appSchemeShown() });
  Object.assign(checks, {
    linkStartsWithTheHostedAddress: link.startsWith(`${hostedAddress}?view=1#v1=`),
    linkPastTheHostsOwnLimit: link.length > 4096 && link.length <= 12000,
    openViewerIsTheLink: openViewer?.href === link && openViewer.target === '_blank' && openViewer.rel === 'noreferrer',
    viewerAddressIsTheHostedPage:
      viewerAddress?.href === `${hostedAddress}?view=1` && viewerAddress.target === '_blank' && viewerAddress.rel === 'noreferrer',
    nothingNamesTheAppsScheme: details.appScheme.length === 0,
  });

  // Script alone, once the probe's own start counts as no user's action any more.
  await until('the page to hold no user activation', () => !navigator.userActivation.isActive);
  const scriptWindow = window.open(link, '_blank');
  openViewer.click();
  const detached = document.createElement('a');
  Object.assign(detached, { href: link, target: '_blank', rel: 'noreferrer' });
  document.body.append(detached);
  detached.click();
  detached.remove();
  checks.scriptOpensNoWindow = scriptWindow === null;

  const clickNewWindowLink = async (href) => {
    const anchor = document.createElement('a');
    Object.assign(anchor, { href, target: '_blank', textContent: 'In a new window' });
    anchor.style.cssText = 'position: fixed; left: 20px; top: 20px; z-index: 10; padding: 12px; background: white; color: black';
    dialog().append(anchor);
    await clickOn(anchor);
    anchor.remove();
  };
  // A web address of `length` bytes under the hosted page, as the web view hands it on, ending
  // with "€", which it holds percent-encoded in nine bytes.
  const sized = (length) => {
    const start = `${hostedAddress}?view=1&n=`;
    return new URL(`${start}${'n'.repeat(length - start.length - 9)}€`).href;
  };
  const opening = [4097, 12000, 16384].map(sized);
  const pastBound = sized(16385);
  const huge = sized(20 * 1024 * 1024);
  details.linkLengths = { link: link.length, opening: opening.map((href) => href.length), refused: [pastBound.length, huge.length] };
  checks.sizedAsNamed =
    JSON.stringify(details.linkLengths.opening) === '[4097,12000,16384]' &&
    details.linkLengths.refused[0] === 16385 &&
    details.linkLengths.refused[1] === 20 * 1024 * 1024 &&
    [...opening, pastBound, huge].every((href) => href.endsWith('%E2%82%AC'));
  // Real clicks on new-window links to the app's own page, to a web address carrying user
  // information, and to ones longer than the host hands the browser: refused like any address
  // that is not a plain web page. Those up to that bound open.
  for (const href of ['pelmox://localhost/index.html?view=1', 'https://someone@viewer.pelmox.example/studio/?view=1', pastBound, huge]) {
    await clickNewWindowLink(href);
  }
  for (const href of opening) await clickNewWindowLink(href);

  await clickOn(openViewer);
  await clickOn(viewerAddress);
  details.expectedOpened = [...opening, link, viewerAddress.href];
  checks.stillTheStudio = location.href === 'pelmox://localhost/index.html' && dialog() !== null;
}
return { checks, details };
