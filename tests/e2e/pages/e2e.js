// What every test page uses to tell the harness what it saw. Reports go to /report on the
// page's own origin, so a page of any test host can report without CORS.
(function () {
  'use strict';

  function now() {
    return performance.timeOrigin + performance.now();
  }

  function report(kind, data) {
    const body = JSON.stringify({ kind: kind, href: location.href, t: now(), data: data });
    return fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body: body,
      keepalive: true,
    }).then(function () {}, function () {});
  }

  // A bridge-like global as the page sees it: its type, its own keys in order, and the type
  // of each member.
  function describe(value) {
    if (value === undefined || value === null) return { type: typeof value };
    const members = {};
    Object.keys(value).forEach(function (key) {
      members[key] = typeof value[key];
    });
    return { type: typeof value, keys: Object.keys(value), members: members };
  }

  // Leaves something in every kind of persistent storage, resolved once it is on its way to
  // disk (the IndexedDB transaction has committed).
  function writeStorage() {
    localStorage.setItem('e2e', 'written ' + now());
    return new Promise(function (resolve) {
      const open = indexedDB.open('e2e', 1);
      open.onupgradeneeded = function () {
        open.result.createObjectStore('kv');
      };
      open.onerror = function () {
        resolve({ indexedDB: 'open failed: ' + open.error });
      };
      open.onsuccess = function () {
        const tx = open.result.transaction('kv', 'readwrite');
        tx.objectStore('kv').put('written', 'e2e');
        tx.oncomplete = function () {
          open.result.close();
          resolve({ indexedDB: 'committed' });
        };
        tx.onerror = function () {
          resolve({ indexedDB: 'write failed: ' + tx.error });
        };
      };
    });
  }

  // What a promise of the page's API gave: { resolved: value } or { rejected: text }.
  async function outcome(promise) {
    try {
      return { resolved: await promise };
    } catch (e) {
      return { rejected: String(e && e.message ? e.message : e) };
    }
  }

  function sleep(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }

  window.e2e = {
    now: now,
    report: report,
    describe: describe,
    writeStorage: writeStorage,
    outcome: outcome,
    sleep: sleep,
  };
})();
