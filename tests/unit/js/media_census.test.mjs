// The media census run on fake frame trees: a window of another origin throws when its document
// is read, as the engine's cross-origin windows do, and its frame element is found among the
// elements of the document that holds it.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';
import vm from 'node:vm';

const sourceDir =
    process.env.NUVRO_SOURCE_DIR ?? fileURLToPath(new URL('../../..', import.meta.url));
const script = readFileSync(path.join(sourceDir, 'resources', 'media_census.js'), 'utf8');

const HREF = 'https://nuvro.example/restaurant-pos';

// `frames`: [{foreign, allow, held, frames}] — `held: false` leaves the frame out of the
// document's frame elements (as an <object> holds it).
function makeWindow(frames = [], foreign = false) {
  const view = {length: frames.length};
  const holders = [];
  frames.forEach((frame, i) => {
    const child = makeWindow(frame.frames, frame.foreign);
    view[i] = child;
    if (frame.held === false) return;
    holders.push({
      contentWindow: child,
      getAttribute: (name) => (name === 'allow' ? (frame.allow ?? null) : null),
    });
  });
  const document = {querySelectorAll: () => holders};
  Object.defineProperty(view, 'document', {
    get() {
      if (foreign) throw new Error('SecurityError: blocked a frame of another origin');
      return document;
    },
  });
  return view;
}

function census(frames) {
  return vm.runInContext(
      script, vm.createContext({window: makeWindow(frames), location: {href: HREF}}));
}

test('the top-level address unless a frame of another origin is handed a capture feature', () => {
  const cases = [
    {name: 'no frames', frames: [], answer: HREF},
    {name: 'a frame of the same origin', frames: [{}], answer: HREF},
    {name: 'a frame of another origin handed nothing', frames: [{foreign: true}], answer: HREF},
    {
      name: 'handed other features',
      frames: [{foreign: true, allow: 'fullscreen; autoplay'}],
      answer: HREF
    },
    {name: 'handed the microphone', frames: [{foreign: true, allow: 'microphone'}], answer: null},
    {
      name: 'handed the camera, in any case',
      frames: [{foreign: true, allow: 'Camera \'none\''}],
      answer: null
    },
    {
      name: 'handed the screen',
      frames: [{foreign: true, allow: 'display-capture *'}],
      answer: null
    },
    {name: 'held by no frame element', frames: [{foreign: true, held: false}], answer: null},
    {
      name: 'handed the microphone below a frame of the same origin',
      frames: [{}, {frames: [{foreign: true}, {foreign: true, allow: 'camera; microphone'}]}],
      answer: null
    },
    {
      name: 'frames of the same origin all the way down',
      frames: [{frames: [{frames: [{}]}]}],
      answer: HREF
    },
  ];
  for (const c of cases) assert.equal(census(c.frames), c.answer, c.name);
});
