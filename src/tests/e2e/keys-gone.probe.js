// Body of an async function run in the studio after studio-helpers.js, after another restart:
// the forgotten key stays gone.
const select = await studioReady();
const startError = errorLine();
const keyField = await until('the API key field', () => byId('api-key'));
return {
  checks: {
    keysLoaded: startError === '',
    providerKept: select.value === 'anthropic',
    keyGone: keyField.value === '',
  },
  details: { startError, provider: select.value, keyLength: keyField.value.length },
};
