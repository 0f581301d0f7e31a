// Body of an async function run in the desktop host's page: saves as the page's save helper
// does (the save dialog, then a write of the picked path), while the test answers the dialog
// from the keyboard. The harness puts its folders in place of HOME_DIR and CACHE_DIR.
const ipc = window.__PELMOX_IPC__;
const settle = async (promise) => {
  try {
    return { value: await promise };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
};
const write = (path, text) =>
  settle(ipc.invoke('plugin:fs|write_file', new TextEncoder().encode(text), { headers: { path: encodeURIComponent(path) } }));

const home = 'HOME_DIR';
const cache = 'CACHE_DIR';
const saved = `${home}/chair.pelmox.json`;

// The user accepts the suggested name: the folder is the host's, never the page's.
const picked = await settle(ipc.invoke('plugin:dialog|save', { options: { defaultPath: '/etc/../chair.pelmox.json' } }));
const first = await write(picked.value, '{"version":1}');
const again = await write(picked.value, '{"version":1,"name":"Chair"}');
const neighbour = await write(`${home}/table.pelmox.json`, 'x');
const inCache = await write(`${cache}/scratch.bin`, 'cache');
const belowCache = await write(`${cache}/deep/scratch.bin`, 'x');
const dotted = await write(`${cache}/../escape.bin`, 'x');
// The user presses Escape.
const cancelled = await settle(ipc.invoke('plugin:dialog|save', { options: { defaultPath: 'second.glb' } }));

return {
  checks: {
    pickedInHome: picked.value === saved,
    written: first.error === undefined && first.value === null,
    writtenAgainWithoutADialog: again.error === undefined,
    neighbourRefused: neighbour.error === `forbidden path: ${home}/table.pelmox.json`,
    cacheChildWritten: inCache.error === undefined,
    belowCacheRefused: belowCache.error === `forbidden path: ${cache}/deep/scratch.bin`,
    dotSegmentRefused: dotted.error === `forbidden path: ${cache}/../escape.bin`,
    cancelledIsNull: cancelled.error === undefined && cancelled.value === null,
  },
  details: { picked, first, again, neighbour, inCache, belowCache, dotted, cancelled },
};
