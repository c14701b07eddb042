// What became of one request for the microphone: granted, refused (with the error's name) or
// still waiting when the page gives up. Reported as "media" to the page's own origin.
(function () {
  'use strict';
  const kGiveUpMs = 10000;
  let settled = false;
  function settle(data) {
    if (settled) return;
    settled = true;
    e2e.report('media', data);
  }
  setTimeout(function () { settle({ outcome: 'pending' }); }, kGiveUpMs);
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    settle({ outcome: 'unavailable' });
  } else {
    navigator.mediaDevices.getUserMedia({ audio: true }).then(function (stream) {
      stream.getTracks().forEach(function (track) { track.stop(); });
      settle({ outcome: 'granted' });
    }, function (error) {
      settle({ outcome: 'refused', name: error.name, message: String(error.message) });
    });
  }
})();
