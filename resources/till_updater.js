(function() {
'use strict';

var till = window.__TILL__;
if (!till) {
  return;
}
var core = till.core;

// An update object keeps what the check answered and acts on that update by its id.
function makeUpdate(info) {
  var update = {};
  var names = Object.keys(info);
  for (var i = 0; i < names.length; i++) {
    update[names[i]] = info[names[i]];
  }
  var target = {rid: info.rid};
  update.download = function() { return core.invoke('plugin:updater|download', target); };
  update.install = function() { return core.invoke('plugin:updater|install', target); };
  update.downloadAndInstall =
      function() { return core.invoke('plugin:updater|download_and_install', target); };
  return update;
}

var updater = {
  check: function(options) {
    return Promise.resolve(core.invoke('plugin:updater|check', options)).then(function(info) {
      return info && typeof info === 'object' ? makeUpdate(info) : null;
    });
  }
};

Object.defineProperty(till, 'updater', {value: Object.freeze(updater), enumerable: true});
})();
