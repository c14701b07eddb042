(function() {
'use strict';

// The host puts a fresh key here for every run and accepts no message without it. It lives
// only in this closure, and the helpers that touch it are taken before any page script
// runs, so nothing the page defines later can read it.
var KEY = '__TILL_IPC_KEY__';
var stringify = JSON.stringify;
var parse = JSON.parse;
var defineProperty = Object.defineProperty;
var freeze = Object.freeze;
var bind = Function.prototype.bind;

// The document this script runs in, read before any page script can run. The window may
// already show the next address while this document still runs and calls; the host holds
// each call to the document that made it.
var DOCUMENT_URL = String(location.href);

var handlers = window.webkit && window.webkit.messageHandlers;
var transport = handlers && handlers.till;
var post = transport && typeof transport.postMessage === 'function' ?
    bind.call(transport.postMessage, transport) :
    null;

var MISSING_TRANSPORT = 'Till IPC transport window.webkit.messageHandlers.till is missing';
var MALFORMED_REPLY = 'Till IPC: malformed reply from the host';
var NO_REPLY = 'Till IPC: the host did not answer: ';

var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function base64(bytes) {
  var out = '';
  var n;
  var i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += ALPHABET[(n >> 18) & 63] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] +
        ALPHABET[n & 63];
  }
  if (bytes.length - i === 1) {
    n = bytes[i] << 16;
    out += ALPHABET[(n >> 18) & 63] + ALPHABET[(n >> 12) & 63] + '==';
  } else if (bytes.length - i === 2) {
    n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += ALPHABET[(n >> 18) & 63] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + '=';
  }
  return out;
}

// Only the bytes a view covers are sent, not the whole buffer behind it.
function bytesOf(args) {
  if (args instanceof ArrayBuffer) {
    return new Uint8Array(args);
  }
  if (ArrayBuffer.isView(args)) {
    return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
  }
  return null;
}

// The start of every message, made before any page script runs: the key is never inside an
// object that page code could be handed (an inherited toJSON, a replaced stringify).
var HEAD = '{"k":' + stringify(KEY) + ',"u":' + stringify(DOCUMENT_URL);

// A property of the message, as JSON.stringify writes it: left out when the value has no JSON.
function field(name, json) {
  return json === undefined ? '' : ',"' + name + '":' + json;
}

// The text JSON.stringify gives for {k, u, c, a} or {k, u, c, b}, without making the object.
function encode(cmd, args) {
  var bytes = bytesOf(args);
  var rest = bytes ? field('b', '"' + base64(bytes) + '"') :
                     field('a', args === undefined || args === null ? '{}' : stringify(args));
  return HEAD + field('c', stringify(cmd)) + rest + '}';
}

function describe(reason) {
  try {
    return String(reason && reason.message ? reason.message : reason);
  } catch (e) {
    return 'unknown error';
  }
}

// "1" + JSON resolves, "0" + JSON rejects with the value itself: the application's failures
// are plain texts that the page compares as they are.
function settle(reply) {
  var tag = typeof reply === 'string' ? reply[0] : undefined;
  if (tag !== '1' && tag !== '0') {
    throw new Error(MALFORMED_REPLY);
  }
  var value;
  try {
    value = parse(reply.slice(1));
  } catch (e) {
    throw new Error(MALFORMED_REPLY);
  }
  if (tag === '0') {
    throw value;
  }
  return value;
}

function unanswered(reason) {
  throw new Error(NO_REPLY + describe(reason));
}

// A call without arguments sends the same text every time: it is written once per command name
// and kept (for the first 64 names, which is more than the till has), since writing it anew
// is a large part of what a call costs the page when calls come in bursts. A name that is not
// a string may give another text each time (its toJSON), so it is written anew.
var plainMessages = Object.create(null);
var plainMessageCount = 0;
var PLAIN_MESSAGE_LIMIT = 64;

function plainMessage(cmd) {
  if (typeof cmd !== 'string') {
    return encode(cmd, undefined);
  }
  var text = plainMessages[cmd];
  if (text === undefined) {
    text = encode(cmd, undefined);
    if (plainMessageCount < PLAIN_MESSAGE_LIMIT) {
      plainMessages[cmd] = text;
      plainMessageCount++;
    }
  }
  return text;
}

function invoke(cmd, args) {
  if (!post) {
    return Promise.reject(new Error(MISSING_TRANSPORT));
  }
  var reply;
  try {
    reply = post(args === undefined ? plainMessage(cmd) : encode(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
  return Promise.resolve(reply).then(settle, unanswered);
}

// Functions the host calls back, by number: a page hands one to transformCallback and passes
// the number it gets as the event module's "handler"; the host's script for an event calls
// runCallback with it. An unknown number (a listener of a document since left) does nothing.
var callbacks = Object.create(null);
var nextCallback = 1;

function transformCallback(callback) {
  if (typeof callback !== 'function') {
    throw new TypeError('Till IPC: a callback must be a function');
  }
  var id = nextCallback++;
  callbacks[id] = callback;
  return id;
}

function runCallback(id, value) {
  var callback = callbacks[id];
  if (typeof callback === 'function') {
    callback(value);
  }
}

function command(name) {
  return function(args) { return invoke(name, args); };
}

function camelCase(name) {
  return name.replace(/_([a-z])/g, function(match, letter) { return letter.toUpperCase(); });
}

// Every command the module's manifest names, granted or not: the host's admission decides.
function module(name, commands) {
  var api = {};
  var list = commands.split(' ');
  for (var i = 0; i < list.length; i++) {
    api[camelCase(list[i])] = command('plugin:' + name + '|' + list[i]);
  }
  return api;
}

function LogicalSize(width, height) {
  this.type = 'Logical';
  this.width = width;
  this.height = height;
}
LogicalSize.prototype.toPhysical = function(scaleFactor) {
  return new PhysicalSize(
      Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
};

function PhysicalSize(width, height) {
  this.type = 'Physical';
  this.width = width;
  this.height = height;
}
PhysicalSize.prototype.toLogical = function(scaleFactor) {
  return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
};

var modules = {
  app: module(
      'app',
      'app_hide app_show bundle_type default_window_icon exit fetch_data_store_identifiers ' +
          'fetch_profile_identifiers identifier name register_listener remove_data_store ' +
          'remove_listener remove_profile set_app_theme set_dock_visibility ' +
          'supports_multiple_windows till_version version'),
  core: {invoke: invoke, transformCallback: transformCallback, runCallback: runCallback},
  dpi: {LogicalSize: LogicalSize, PhysicalSize: PhysicalSize},
  event: module('event', 'emit emit_to listen unlisten'),
  image: module('image', 'from_bytes from_path new rgba size'),
  menu: module(
      'menu',
      'append create_default get insert is_checked is_enabled items new popup prepend remove ' +
          'remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp ' +
          'set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon ' +
          'set_text text'),
  path: module(
      'path',
      'basename dirname extname is_absolute join normalize resolve resolve_directory ' +
          'resolve_external_bin'),
  resources: module('resources', 'close'),
  tray: module(
      'tray',
      'get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated ' +
          'set_icon_with_as_template set_menu set_native_icon set_show_menu_on_left_click ' +
          'set_show_menu_on_right_click set_temp_dir_path set_title set_tooltip set_visible ' +
          'show_menu'),
  webview: module(
      'webview',
      'clear_all_browsing_data create_webview create_webview_window get_all_webviews ' +
          'internal_toggle_devtools print reparent set_webview_auto_resize ' +
          'set_webview_background_color set_webview_focus set_webview_position ' +
          'set_webview_size set_webview_zoom webview_close webview_hide webview_position ' +
          'webview_show webview_size'),
  webviewWindow: {create: command('plugin:webview|create_webview_window')},
  window: module(
      'window',
      'activity_name available_monitors center close create current_monitor ' +
          'cursor_position destroy get_all_windows hide inner_position inner_size ' +
          'internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled ' +
          'is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized ' +
          'is_resizable is_visible maximize minimize monitor_from_point outer_position ' +
          'outer_size primary_monitor request_user_attention scale_factor scene_identifier ' +
          'set_always_on_bottom set_always_on_top set_background_color set_badge_count ' +
          'set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon ' +
          'set_cursor_position set_cursor_visible set_decorations set_effects set_enabled ' +
          'set_focus set_focusable set_fullscreen set_fullscreen_on_monitor set_icon ' +
          'set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable ' +
          'set_overlay_icon set_position set_progress_bar set_resizable set_shadow ' +
          'set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme ' +
          'set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging ' +
          'start_resize_dragging theme title toggle_maximize unmaximize unminimize')
};

// Stays extensible: the updater's script adds its own read-only member afterwards.
var till = {};
for (var name in modules) {
  defineProperty(till, name, {value: freeze(modules[name]), enumerable: true});
}
defineProperty(window, '__TILL__', {value: till, writable: false, configurable: false});
})();
