
(function() {
'use strict';

// Looked up on every use: the page API may appear, or be replaced, after this script runs.
function hasIpc() {
  var till = window.__TILL__;
  return !!(till && till.core && typeof till.core.invoke === 'function');
}

// Logging must never disturb the page, so every failure here ends in a resolved promise.
function logJs(level, message) {
  try {
    if (!hasIpc()) {
      return Promise.resolve();
    }
    var args = {level: level ? String(level) : 'info', message: message ? String(message) : ''};
    return Promise.resolve(window.__TILL__.core.invoke('log_js', args))
        .catch(function() { return undefined; });
  } catch (e) {
    return Promise.resolve();
  }
}

function failureText(reason) {
  try {
    if (reason && reason.message) {
      return reason.message;
    }
    if (reason) {
      return String(reason);
    }
  } catch (e) {
    // A value without a text form is reported like an empty one.
  }
  return 'Error IPC';
}

function reportFailure(cmd, reason) {
  try {
    var text = failureText(reason);
    console.error('[NUVRO]', cmd, text);
    logJs('error', cmd + ': ' + text);
  } catch (e) {
    // Reporting must not change what the page's promise rejects with.
  }
}

// Commands without arguments are sent without an arguments object at all.
function invoke(cmd, args) {
  if (!hasIpc()) {
    var err = new Error('El puente IPC de Till no est\u00e1 disponible en ' + location.origin);
    console.error('[NUVRO]', err.message);
    return Promise.reject(err);
  }
  var pending;
  try {
    var core = window.__TILL__.core;
    pending = arguments.length > 1 ? core.invoke(cmd, args) : core.invoke(cmd);
  } catch (e) {
    // A page API that throws instead of rejecting still yields a promise.
    pending = Promise.reject(e);
  }
  return Promise.resolve(pending).catch(function(reason) {
    reportFailure(cmd, reason);
    throw reason;
  });
}

function toBase64(data) {
  var bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  var text = '';
  // Chunked so that a large receipt image stays within the engine's argument limit.
  for (var i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

if (!window.NuvroPrinter) {
  window.NuvroPrinter = {
    platform: 'windows',
    version: '__VERSION__',
    isAvailable: function() { return hasIpc(); },
    list: function() { return invoke('print_list'); },
    connect: function(id) { return invoke('print_connect', {id: id}); },
    write: function(base64) { return invoke('print_escpos', {data: base64}); },
    writeBytes: function(bytes) {
      var data;
      try {
        data = toBase64(bytes);
      } catch (e) {
        return Promise.reject(e);
      }
      return invoke('print_escpos', {data: data});
    },
    appVersion: function() { return invoke('app_version'); },
    log: logJs,
    openDevtools: function() { return invoke('open_devtools'); }
  };
}

if (!window.NuvroUpdater) {
  window.NuvroUpdater = {
    isAvailable: function() { return hasIpc(); },
    status: function() { return invoke('update_status'); },
    check: function() { return invoke('update_check'); },
    applyNow: function() { return invoke('update_apply_now'); }
  };
}

setTimeout(function() {
  if (hasIpc()) {
    logJs('info', 'bridge_init v=__VERSION__ url=' + location.href);
  } else {
    console.error('[NUVRO] window.__TILL__.core.invoke no est\u00e1 disponible en', location.href);
  }
}, 400);
})();
