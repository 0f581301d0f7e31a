// Body of an async function run in the studio after studio-helpers.js: the user types a key
// for Claude and saves it with "Save key securely". The harness puts in API_KEY.
const apiKey = 'API_KEY';

const select = await studioReady();
const startError = errorLine();
choose(select, 'anthropic');
const keyField = await until('the API key field', () => byId('api-key'));
const emptyAtStart = keyField.value === '';
await typeInto(keyField, apiKey);
await pressOn(await button('Save key securely'), 'Return');
await until('a notice or an error', () => noticeLine() !== '' || errorLine() !== '');

return {
  checks: {
    keysLoaded: startError === '',
    emptyAtStart,
    savedNotice: noticeLine() === 'Key saved in OS-protected storage.',
    noError: errorLine() === '',
  },
  details: { startError, notice: noticeLine(), error: errorLine() },
};
