// Body of an async function run in the page once it has loaded: reads the record back.
const database = await new Promise((resolve, reject) => {
  const request = indexedDB.open('pelmox-e2e', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('items');
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
const record = await new Promise((resolve, reject) => {
  const request = database.transaction('items').objectStore('items').get('record');
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
database.close();
return {
  checks: {
    indexedDbKept: record?.text === 'kept across restarts',
    localStorageKept: localStorage.getItem('pelmox.e2e') === 'kept',
  },
  details: { record: record ?? null },
};
