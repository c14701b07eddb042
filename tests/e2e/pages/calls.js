// What the page-call pages share: how a call ended, what it wrote to the console, and the walk
// from one test host to the next. Needs /e2e/e2e.js.
(function () {
  'use strict';

  function sleep(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }

  // A value as JSON can carry it: an Error becomes {error: message} and undefined
  // {undefined: true}, so that a plain text stays distinguishable from an Error with that text.
  function plain(value) {
    if (value instanceof Error) return { error: String(value.message) };
    if (value === undefined) return { undefined: true };
    try {
      JSON.stringify(value);
      return value;
    } catch (e) {
      return { unserialisable: String(value) };
    }
  }

  // How the promise that `start` gives ended within `ms`: {state: 'resolved' | 'rejected',
  // value}, {state: 'pending'} when it had not settled by then, or {state: 'threw', value}.
  function outcome(start, ms) {
    let pending;
    try {
      pending = start();
    } catch (e) {
      return Promise.resolve({ state: 'threw', value: plain(e) });
    }
    return new Promise(function (resolve) {
      const timer = setTimeout(function () {
        resolve({ state: 'pending' });
      }, ms || 5000);
      Promise.resolve(pending).then(
        function (value) {
          clearTimeout(timer);
          resolve({ state: 'resolved', value: plain(value) });
        },
        function (reason) {
          clearTimeout(timer);
          resolve({ state: 'rejected', value: plain(reason) });
        });
    });
  }

  // outcome() together with every console.error call made until the call had settled.
  function withConsole(start, ms) {
    const seen = [];
    const original = console.error;
    console.error = function () {
      seen.push(Array.prototype.map.call(arguments, plain));
      return original.apply(console, arguments);
    };
    return outcome(start, ms).then(function (result) {
      console.error = original;
      return { outcome: result, console: seen };
    });
  }

  // Outcomes of calling `start(item)` for each item, one after the other, keyed by `key(item)`.
  function each(items, key, start) {
    const results = {};
    return items.reduce(function (chain, item) {
      return chain.then(function () {
        return outcome(function () {
          return start(item);
        }).then(function (result) {
          results[key(item)] = result;
        });
      });
    }, Promise.resolve()).then(function () {
      return results;
    });
  }

  // The first message from another window that carries `tag`, or null after `ms`.
  function message(tag, ms) {
    return new Promise(function (resolve) {
      const timer = setTimeout(function () {
        resolve(null);
      }, ms);
      addEventListener('message', function (event) {
        if (!event.data || event.data.tag !== tag) return;
        clearTimeout(timer);
        resolve({ origin: event.origin, data: event.data.data });
      });
    });
  }

  // Moves the top-level frame to the page after this one in `walk` (the first when this page
  // is not in it); the last page stays.
  function next(walk) {
    const i = walk.indexOf(location.href);
    if (i + 1 < walk.length) location.href = walk[i + 1];
  }

  // The pages after the till's own in the walk over origins, each on another origin; the hosts
  // are those of scripts/e2e-netns.sh, the ports those of the test server.
  const kOriginWalk = [
    'https://a.nuvro.example/e2e/calls-origin.html',
    'https://a.b.nuvro.example/e2e/calls-origin.html',
    'http://nuvro.example/e2e/calls-origin.html',
    'https://evilnuvro.example/e2e/calls-origin.html',
    'https://other.test/e2e/calls-origin.html',
    'https://nuvro.example:8443/e2e/calls-origin.html',
    'https://nuvro.example/e2e/calls-locked.html',
    'https://evilnuvro.example/e2e/calls-leaving.html',
    'https://nuvro.example/e2e/calls-landed.html',
  ];

  // The bridge logs its start 400 ms after the document was created; pages act after that, so
  // their own log lines come after it.
  const kAfterBridgeStart = 500;

  window.calls = {
    sleep: sleep,
    plain: plain,
    outcome: outcome,
    withConsole: withConsole,
    each: each,
    message: message,
    next: next,
    originWalk: kOriginWalk,
    afterBridgeStart: function () {
      return sleep(kAfterBridgeStart);
    },
  };
})();
