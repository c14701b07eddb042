// The frames' script run in fake frame trees: a window lists only the frames whose frame element
// is in its document's own tree (`indexed`), as the engine's windows do, and the script's reports
// are what it posts to the till.
import assert from 'node:assert/strict';
import {webcrypto} from 'node:crypto';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';
import vm from 'node:vm';

const sourceDir =
    process.env.NUVRO_SOURCE_DIR ?? fileURLToPath(new URL('../../..', import.meta.url));
const script = readFileSync(path.join(sourceDir, 'resources', 'media_frames.js'), 'utf8');

// `frames`: [{indexed, frames}]; `indexed: false` leaves the frame out of its holder's index
// (its frame element is inside a shadow tree). Returns the top window and every window by path,
// e.g. '0.1' for the second frame of the first.
function makeTree(frames) {
  const windows = {};
  function make(list, parent, key) {
    const view = {frames: []};
    view.parent = parent ?? view;
    windows[key] = view;
    const listed = [];
    list.forEach((frame, i) => {
      const child = make(frame.frames ?? [], view, key === '' ? String(i) : key + '.' + i);
      if (frame.indexed !== false) listed.push(child);
    });
    view.length = listed.length;
    listed.forEach((child, i) => {
      view[i] = child;
    });
    return view;
  }
  const top = make(frames, null, '');
  return {top, windows};
}

// Runs the script in `view` and returns what it posted, with the page's pageshow listeners.
function runIn(view, top, origin) {
  const posted = [];
  const listeners = [];
  view.webkit = {
    messageHandlers: {'till-frame': {postMessage: (text) => posted.push(JSON.parse(text))}},
  };
  const context = vm.createContext({
    window: view,
    top,
    self: {origin},
    crypto: webcrypto,
    addEventListener: (type, listener) => listeners.push({type, listener}),
  });
  vm.runInContext(script, context);
  const show = (persisted) => {
    for (const {type, listener} of listeners) {
      if (type === 'pageshow') listener({persisted});
    }
  };
  return {posted, show};
}

test('a frame is out of reach when any frame element on its way up is outside its tree', () => {
  const {top, windows} = makeTree([
    {},
    {indexed: false, frames: [{}, {frames: [{}]}]},
    {frames: [{}, {indexed: false}]},
  ]);
  const cases = [
    {path: '0', hidden: false},
    {path: '1', hidden: true},
    {path: '1.0', hidden: true},
    {path: '1.1.0', hidden: true},
    {path: '2', hidden: false},
    {path: '2.0', hidden: false},
    {path: '2.1', hidden: true},
  ];
  for (const c of cases) {
    const {posted} = runIn(windows[c.path], top, 'https://other.test');
    assert.deepEqual(
        posted, [{top: false, hidden: c.hidden, origin: 'https://other.test'}], c.path);
  }
});

test('the top-level document names itself, and again only when shown again from the cache', () => {
  const {top} = makeTree([]);
  const {posted, show} = runIn(top, top, 'https://nuvro.example');
  assert.equal(posted.length, 1);
  const [first] = posted;
  assert.equal(first.top, true);
  assert.equal(first.again, false);
  assert.equal(first.origin, 'https://nuvro.example');
  assert.match(first.document, /^[0-9a-f]+(-[0-9a-f]+){3}$/);
  show(false);
  assert.equal(posted.length, 1);
  show(true);
  assert.deepEqual(posted[1], {...first, again: true});

  const other = runIn(top, top, 'https://nuvro.example').posted[0];
  assert.notEqual(other.document, first.document);
});

test('a frame says nothing more when shown again', () => {
  const {top, windows} = makeTree([{indexed: false}]);
  const {posted, show} = runIn(windows['0'], top, 'https://other.test');
  show(true);
  assert.equal(posted.length, 1);
});
