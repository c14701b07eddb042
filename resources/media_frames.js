// Run by the till at the start of every document of every frame of a page, in the media census's
// script world, before any script of the document can ask for a camera, a microphone or the
// screen. The census walks the page's frames by index, and a frame whose frame element is inside
// a shadow tree has no index in the window that holds it: the census cannot see it, nor anything
// below it. So each document tells the till its origin and whether it is out of the census's
// reach. The top-level document names itself, and says so again when the engine shows it again
// from its back-forward cache (its frames, shown again first, run no document start then).
(function() {
'use strict';
const handler = window.webkit.messageHandlers['till-frame'];

function post(report) {
  report.origin = self.origin;
  handler.postMessage(JSON.stringify(report));
}

function indexedIn(holder, view) {
  for (let i = 0; i < holder.length; ++i) {
    if (holder[i] === view) return true;
  }
  return false;
}

function hidden() {
  for (let view = window; view !== top;) {
    const holder = view.parent;
    if (holder === view || !indexedIn(holder, view)) return true;
    view = holder;
  }
  return false;
}

if (window !== top) {
  post({top: false, hidden: hidden()});
  return;
}
const documentName =
    Array.from(crypto.getRandomValues(new Uint32Array(4)), (word) => word.toString(16)).join('-');
post({top: true, document: documentName, again: false});
addEventListener('pageshow', function(event) {
  if (event.persisted) post({top: true, document: documentName, again: true});
});
})();
