// Body of an async function run in the page once it has loaded: stores a record in IndexedDB.
const database = await new Promise((resolve, reject) => {
  const request = indexedDB.open('pelmox-e2e', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('items');
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
await new Promise((resolve, reject) => {
  const transaction = database.transaction('items', 'readwrite');
  transaction.objectStore('items').put({ text: 'kept across restarts' }, 'record');
  transaction.oncomplete = resolve;
  transaction.onerror = () => reject(transaction.error);
});
database.close();
localStorage.setItem('pelmox.e2e', 'kept');
return { checks: { written: true }, details: {} };
