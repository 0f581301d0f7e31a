// Body of an async function run in the page once it has loaded: sends the host arguments
// nested far deeper than it reads, to every command that takes JSON, and checks that each is
// refused with the host's sentence while the host goes on answering. The bridge's
// JSON.stringify gives up near 45,600 levels, so the deepest texts are made by hand and posted
// with the bridge's token (CALL_TOKEN, which the test build hands over). CACHE_FOLDER is the
// app's cache folder, where the file commands may work.
const ipc = window.__PELMOX_IPC__;
const cache = 'CACHE_FOLDER';
const deepest = 64;
const levels = 100000;
const refusal = (command) => `Command ${command}: arguments are nested deeper than ${deepest} levels`;
const settle = async (promise) => {
  try {
    return { value: await promise };
  } catch (error) {
    return { error: error instanceof Error ? error.message : `not an Error: ${String(error)}` };
  }
};

// JSON text of an object whose member `key` nests so deep that the whole text has `depth`
// levels, each one an object or, with `arrays`, an array.
const nestedText = (depth, arrays = false) => {
  const [open, close] = arrays ? ['[', ']'] : ['{"a":', '}'];
  return open.repeat(depth - 1) + (arrays ? '[]' : '{}') + close.repeat(depth - 1);
};
const argumentsText = (fields, key, depth, arrays) =>
  `{${Object.entries(fields).map(([name, value]) => `${JSON.stringify(name)}:${JSON.stringify(value)},`).join('')}` +
  `${JSON.stringify(key)}:${nestedText(depth - 1, arrays)}}`;

const endpoint = 'pelmox://localhost/__command/';
const post = async (command, body) => {
  const answer = await fetch(endpoint + encodeURIComponent(command), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Pelmox-Call-Token': CALL_TOKEN },
    body,
    cache: 'no-store',
  });
  return { status: answer.status, text: await answer.text() };
};

// Every command the page may call with JSON, its deep value where the command reads one.
const calls = [
  ['plugin:fs|open', { path: `${cache}/deep-open.bin` }, 'options'],
  ['plugin:fs|mkdir', { path: `${cache}/deep-folder` }, 'options'],
  ['plugin:dialog|save', {}, 'options'],
  ['plugin:sealed-coffret|set_item', { key: 'pelmox.e2e', requireAuth: null }, 'value'],
  ['plugin:sealed-coffret|get_item', { key: 'pelmox.e2e' }, 'requireAuth'],
  ['plugin:sealed-coffret|delete_item', { key: 'pelmox.e2e' }, 'requireAuth'],
  ['plugin:http|fetch_send', {}, 'rid'],
  ['plugin:http|fetch_read_body', {}, 'rid'],
  ['plugin:http|fetch_cancel', {}, 'rid'],
  ['plugin:http|fetch_cancel_body', {}, 'rid'],
  ['plugin:os|platform', {}, 'extra'],
];
const posted = {};
for (const [command, fields, key] of calls) {
  for (const arrays of [false, true]) {
    const outcome = await post(command, argumentsText(fields, key, levels, arrays));
    posted[`${command} ${arrays ? 'arrays' : 'objects'}`] =
      outcome.status === 400 && outcome.text === refusal(command) ? true : outcome;
  }
}

// Through the bridge itself, as deep as JSON.stringify goes here: how deep that is depends on
// the engine's stack, so the depth is found by trying.
const nestedObject = (depth) => {
  let value = {};
  for (let level = 1; level < depth; level += 1) value = { a: value };
  return value;
};
let bridgedLevels = 45000;
while (bridgedLevels > deepest) {
  try {
    JSON.stringify(nestedObject(bridgedLevels));
    break;
  } catch {
    bridgedLevels = Math.floor(bridgedLevels * 0.8);
  }
}
const bridged = await settle(
  ipc.invoke('plugin:fs|open', { path: `${cache}/deep-open.bin`, options: nestedObject(bridgedLevels) }),
);

// At the limit the value is read: a folder is made with options 63 levels deep under the
// arguments object.
let atLimit = { recursive: true };
for (let i = 0; i < deepest - 2; i += 1) atLimit = { recursive: true, a: atLimit };
const madeAtLimit = await settle(ipc.invoke('plugin:fs|mkdir', { path: `${cache}/at-limit`, options: atLimit }));
const pastLimit = await post('plugin:fs|mkdir', argumentsText({ path: `${cache}/past-limit` }, 'options', deepest + 1));

// JSON in a call's option headers is read the same way.
const deepHeader = nestedText(deepest + 1);
const fetchHeader = await settle(
  ipc.invoke('plugin:http|fetch', new Uint8Array(0), { headers: { 'client-config': deepHeader } }),
);
const writeHeader = await settle(
  ipc.invoke('plugin:fs|write_file', new Uint8Array(1), {
    headers: { path: encodeURIComponent(`${cache}/deep-write.bin`), options: deepHeader },
  }),
);

const alive = await settle(ipc.invoke('plugin:os|platform'));
const stillSaves = await settle(
  ipc.invoke('plugin:fs|write_file', new Uint8Array([1, 2, 3]), {
    headers: { path: encodeURIComponent(`${cache}/after.bin`) },
  }),
);

return {
  checks: {
    postedDeepArgumentsRefused: Object.values(posted).every((passed) => passed === true),
    bridgedDeepArgumentsRefused: bridgedLevels > 1000 && bridged.error === refusal('plugin:fs|open'),
    readAtTheLimit: madeAtLimit.value === null,
    refusedPastTheLimit: pastLimit.status === 400 && pastLimit.text === refusal('plugin:fs|mkdir'),
    deepClientConfigRefused:
      fetchHeader.error === `Command plugin:http|fetch: \`client-config\` is nested deeper than ${deepest} levels`,
    deepWriteOptionsRefused:
      writeHeader.error === `Command plugin:fs|write_file: \`options\` is nested deeper than ${deepest} levels`,
    hostStillAnswers: alive.value === 'linux' && stillSaves.value === null,
  },
  details: { posted, bridgedLevels, bridged, madeAtLimit, pastLimit, fetchHeader, writeHeader, alive, stillSaves },
};
