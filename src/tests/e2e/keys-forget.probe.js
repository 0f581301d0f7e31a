// Body of an async function run in the studio after studio-helpers.js, after a restart: the
// saved Claude key is back in its field, and "Forget key" removes it. The harness puts in
// API_KEY.
const apiKey = 'API_KEY';

const select = await studioReady();
const startError = errorLine();
const keyField = await until('the API key field', () => byId('api-key'));
const readBack = keyField.value;
await pressOn(await button('Forget key'), 'Return');
await until('a notice or an error', () => noticeLine() !== '' || errorLine() !== '');

return {
  checks: {
    keysLoaded: startError === '',
    providerKept: select.value === 'anthropic',
    keyReadBack: readBack === apiKey,
    removedNotice: noticeLine() === 'Saved key removed.',
    fieldEmptied: keyField.value === '',
    noError: errorLine() === '',
  },
  details: { startError, provider: select.value, readBackLength: readBack.length, notice: noticeLine(), error: errorLine() },
};
