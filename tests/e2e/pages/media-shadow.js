// Gives each element with a `data-mode` a shadow root of that mode (open or closed), holding a
// frame of `data-frame` handed the microphone when the element names one. Once every such frame
// has loaded, the page itself asks for the microphone (media.js).
(function () {
  'use strict';
  const loads = [];
  document.querySelectorAll('[data-mode]').forEach(function (host) {
    const root = host.attachShadow({ mode: host.dataset.mode });
    if (!host.dataset.frame) return;
    const frame = document.createElement('iframe');
    frame.allow = 'microphone';
    frame.src = host.dataset.frame;
    loads.push(new Promise(function (resolve) { frame.onload = resolve; }));
    root.appendChild(frame);
  });
  Promise.all(loads).then(function () {
    const ask = document.createElement('script');
    ask.src = '/e2e/media.js';
    document.body.appendChild(ask);
  });
})();
