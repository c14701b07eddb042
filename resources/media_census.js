// Run by the till in a page's top-level document, in a script world of its own, so that nothing
// the page defines changes what it reads, when the page asks for a camera, a microphone or the
// screen. The engine does not say which document asked. A document of another origin can ask
// only when the frame element that holds it delegates one of those features to it (the engine
// refuses every other); a document of this origin can be read from here, one of another cannot.
// The answer is the top-level document's address when no document of another origin is so
// delegated, and null when one is or when its frame element cannot be found. This walk reaches a
// frame only through the index of the window that holds it, which leaves out every frame whose
// frame element is inside a shadow tree: those tell the till of themselves (media_frames.js).
(function() {
'use strict';
const kMediaFeature = /camera|microphone|display-capture/i;

function readable(frame) {
  try {
    return frame.document !== null;
  } catch (e) {
    return false;
  }
}

function holderOf(frame, holders) {
  for (let i = 0; i < holders.length; ++i) {
    if (holders[i].contentWindow === frame) return holders[i];
  }
  return null;
}

function noneDelegated(view) {
  const holders = view.document.querySelectorAll('iframe, frame');
  for (let i = 0; i < view.length; ++i) {
    const frame = view[i];
    if (readable(frame)) {
      if (!noneDelegated(frame)) return false;
      continue;
    }
    const holder = holderOf(frame, holders);
    if (!holder || kMediaFeature.test(holder.getAttribute('allow') || '')) return false;
  }
  return true;
}

return noneDelegated(window) ? location.href : null;
})();
