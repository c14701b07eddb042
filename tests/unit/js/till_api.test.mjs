// The shell's page API and its updater script run in a fake page: a vm context whose global is
// the page's window, with a fake WebKit message handler that records what is posted and answers
// as each test chooses.
import assert from 'node:assert/strict';
import {randomBytes} from 'node:crypto';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {types} from 'node:util';
import vm from 'node:vm';

const sourceDir =
    process.env.NUVRO_SOURCE_DIR ?? fileURLToPath(new URL('../../..', import.meta.url));
const read = (name) => readFileSync(path.join(sourceDir, 'resources', name), 'utf8');
const rawApi = read('till_api.js');
const rawUpdater = read('till_updater.js');
const bridge = read('bridge.js').replaceAll('__VERSION__', '1.2.5');

const KEY = randomBytes(16).toString('hex');
const api = rawApi.replaceAll('__TILL_IPC_KEY__', KEY);

const ORIGIN = 'https://pos.nuvro.example';
const HREF = ORIGIN + '/restaurant-pos';

// Values made inside the page have the page's prototypes; compare them by their JSON.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const flush = () => new Promise((resolve) => setImmediate(resolve));
const settled = (promise) => promise.then(
    (value) => ({resolved: true, value}),
    (reason) => ({resolved: false, reason}),
);

// `reply(text)` gives what postMessage returns; by default the host answers null.
// `transport: false` leaves the page without the message handler.
function loadPage(
    {reply = () => Promise.resolve('1null'), transport = true, scripts = [api]} = {}) {
  const page = {posted: [], errors: [], timers: []};
  const sandbox = {
    location: {href: HREF, origin: ORIGIN},
    console: {error: (...args) => page.errors.push(args)},
    setTimeout: (fn, ms) => page.timers.push({fn, ms}),
    btoa,
  };
  if (transport) {
    sandbox.webkit = {
      messageHandlers: {
        till: {
          postMessage(...args) {
            assert.equal(args.length, 1, 'one message per call');
            page.posted.push(args[0]);
            return reply(args[0]);
          },
        },
      },
    };
  }
  const context = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', context);
  page.globalsBefore = Object.getOwnPropertyNames(context);
  for (const script of scripts) vm.runInContext(script, context);
  page.window = context;
  page.run = (code) => vm.runInContext(code, context);
  page.sent = () => page.posted.map((text) => JSON.parse(text));
  return page;
}

const message = (fields) => JSON.stringify({k: KEY, u: HREF, ...fields});

describe('script texts', () => {
  for (const [name, text] of [['till_api.js', rawApi], ['till_updater.js', rawUpdater]]) {
    test(`${name} is ASCII with LF line ends, ending in a line feed`, () => {
      assert.match(text, /^[\x00-\x7f]*$/);
      assert.ok(!text.includes('\r'));
      assert.ok(text.endsWith('\n'));
    });
  }

  test('till_api.js holds the key placeholder exactly once', () => {
    assert.equal(rawApi.split('__TILL_IPC_KEY__').length - 1, 1);
  });
});

describe('posted message', () => {
  const bytes = (list) => Buffer.from(list).toString('base64');
  const cases = [
    {args: 'undefined', fields: {a: {}}},
    {args: 'null', fields: {a: {}}},
    {args: '{ level: \'info\', message: \'hola\' }', fields: {a: {level: 'info', message: 'hola'}}},
    {args: '{ id: \'COM3\', skipped: undefined }', fields: {a: {id: 'COM3'}}},
    {args: '[1, \'dos\']', fields: {a: [1, 'dos']}},
    {args: '\'plain\'', fields: {a: 'plain'}},
    {args: 'new Uint8Array([27, 64])', fields: {b: 'G0A='}},
    {args: 'new Uint8Array([27, 64, 10])', fields: {b: 'G0AK'}},
    {args: 'new Uint8Array([1])', fields: {b: 'AQ=='}},
    {args: 'new Uint8Array(0)', fields: {b: ''}},
    {args: 'new Uint8Array([1, 2, 3]).buffer', fields: {b: 'AQID'}},
    {args: 'new Uint8Array([9, 1, 2, 3, 4, 9]).subarray(1, 5)', fields: {b: 'AQIDBA=='}},
    {
      args: 'new DataView(new Uint8Array([9, 250, 251, 9]).buffer, 1, 2)',
      fields: {b: bytes([250, 251])}
    },
    {args: 'new Int16Array([1, -2])', fields: {b: bytes([1, 0, 254, 255])}},
    {
      args: 'new Uint8Array(Array.from({ length: 256 }, (_, i) => 255 - i))',
      fields: {b: bytes(Array.from({length: 256}, (_, i) => 255 - i))}
    },
  ];
  for (const {args, fields} of cases) {
    test(`for ${args}`, async () => {
      const page = loadPage();
      await page.run(`__TILL__.core.invoke("plugin:app|version", ${args})`);
      assert.deepEqual(page.posted, [message({c: 'plugin:app|version', ...fields})]);
    });
  }

  // The message is written without building the object; it must still be the text
  // JSON.stringify gives for it, down to the properties it leaves out.
  const odd = [
    {cmd: '5', args: 'undefined', fields: {c: 5, a: {}}},
    {cmd: 'undefined', args: 'undefined', fields: {a: {}}},
    {cmd: '"a\\"b\\u2028\\n"', args: 'undefined', fields: {c: 'a"b\u2028\n', a: {}}},
    {cmd: '{ toJSON() { return "log_js"; } }', args: 'undefined', fields: {c: 'log_js', a: {}}},
    {cmd: '"x"', args: '() => 1', fields: {c: 'x'}},
    {cmd: '"x"', args: '{ toJSON() { return undefined; } }', fields: {c: 'x'}},
    {cmd: '"x"', args: '{ toJSON() { return "t"; } }', fields: {c: 'x', a: 't'}},
  ];
  for (const {cmd, args, fields} of odd) {
    test(`for the name ${cmd} with ${args}`, async () => {
      const page = loadPage();
      await page.run(`__TILL__.core.invoke(${cmd}, ${args})`);
      assert.deepEqual(page.posted, [message(fields)]);
    });
  }

  // Texts of calls without arguments are kept per name; each must stay its own name's, also for
  // names an object knows and past the names that are kept.
  test('calls without arguments post their own name\'s text, call after call', async () => {
    const names = ['__proto__', 'constructor', 'toString', 'hasOwnProperty', '',
                   ...Array.from({length: 100}, (_, i) => `cmd_${i}`)];
    const page = loadPage();
    await page.run(`Promise.all([1, 2, 3].flatMap(() =>
        ${JSON.stringify(names)}.map((name) => __TILL__.core.invoke(name))))`);
    const expected = names.map((c) => message({c, a: {}}));
    assert.deepEqual(page.posted, [...expected, ...expected, ...expected]);
  });

  test('arguments that cannot be sent reject without a message', async () => {
    const page = loadPage();
    const outcome = await settled(
        page.run('var loop = {}; loop.self = loop; __TILL__.core.invoke(\'log_js\', loop)'),
    );
    assert.equal(outcome.resolved, false);
    assert.ok(types.isNativeError(outcome.reason));
    assert.deepEqual(page.posted, []);
  });
});

describe('host reply', () => {
  const answered = [
    {
      reply: '1{"platform":"windows","version":"1.2.5"}',
      resolves: {platform: 'windows', version: '1.2.5'}
    },
    {reply: '1null', resolves: null},
    {reply: '1"texto"', resolves: 'texto'},
    {reply: '0"Impresora no encontrada: COM9"', rejects: 'Impresora no encontrada: COM9'},
    {
      reply: '0"Command plugin:window|set_title not allowed by ACL"',
      rejects: 'Command plugin:window|set_title not allowed by ACL'
    },
    {reply: '0{"code":3}', rejects: {code: 3}},
  ];
  for (const {reply, resolves, rejects} of answered) {
    test(
        `${reply} ${rejects === undefined ? 'resolves' : 'rejects'} with the value itself`,
        async () => {
          const page = loadPage({reply: () => Promise.resolve(reply)});
          const outcome = await settled(page.run('__TILL__.core.invoke(\'x\')'));
          if (rejects === undefined) {
            assert.deepEqual(plain(outcome), {resolved: true, value: resolves});
          } else {
            assert.equal(outcome.resolved, false);
            assert.ok(!types.isNativeError(outcome.reason), 'never wrapped in an Error');
            assert.deepEqual(plain(outcome.reason), rejects);
          }
        });
  }

  const broken = [
    {name: 'an empty reply', reply: () => Promise.resolve('')},
    {name: 'an unknown tag', reply: () => Promise.resolve('2"x"')},
    {name: 'a tag without JSON', reply: () => Promise.resolve('1')},
    {name: 'broken JSON', reply: () => Promise.resolve('0"half')},
    {name: 'a reply that is no text', reply: () => Promise.resolve(1)},
    {name: 'no reply', reply: () => undefined},
    {name: 'a rejected postMessage', reply: () => Promise.reject(new Error('handler gone'))},
    {name: 'a postMessage rejected with a bare value', reply: () => Promise.reject('gone')},
    {
      name: 'a postMessage that throws',
      reply: () => {
        throw new TypeError('detached');
      }
    },
  ];
  for (const {name, reply} of broken) {
    test(`${name} rejects with an Error`, async () => {
      const page = loadPage({reply});
      const outcome = await settled(page.run('__TILL__.core.invoke(\'x\', {})'));
      assert.equal(outcome.resolved, false);
      assert.ok(types.isNativeError(outcome.reason), String(outcome.reason));
    });
  }

  test('a page without the message handler gets a rejection naming it', async () => {
    const page = loadPage({transport: false});
    const outcome = await settled(page.run('__TILL__.core.invoke(\'app_version\')'));
    assert.equal(outcome.resolved, false);
    assert.ok(types.isNativeError(outcome.reason));
    assert.match(outcome.reason.message, /transport/);
    assert.match(outcome.reason.message, /messageHandlers\.till/);
  });

  test('the message handler is the one present when the script ran', async () => {
    const page = loadPage();
    const later = [];
    page.window.webkit = {messageHandlers: {till: {postMessage: (m) => later.push(m)}}};
    await page.run('__TILL__.core.invoke(\'app_version\')');
    assert.equal(page.posted.length, 1);
    assert.deepEqual(later, []);
  });
});

describe('per-run key', () => {
  test('adds no page global but __TILL__', () => {
    const page = loadPage();
    const added = Object.getOwnPropertyNames(page.window)
                      .filter(
                          (name) => !page.globalsBefore.includes(name),
                      );
    assert.deepEqual(added, ['__TILL__']);
  });

  test('is reachable from no value or function text of the page API', () => {
    const page = loadPage({scripts: [api, rawUpdater]});
    const seen = new Set();
    const leaks = [];
    const visit = (value, where) => {
      if (typeof value === 'string') {
        if (value.includes(KEY)) leaks.push(where);
        return;
      }
      if ((typeof value !== 'object' && typeof value !== 'function') || value === null) return;
      if (seen.has(value)) return;
      seen.add(value);
      if (typeof value === 'function') {
        if (Function.prototype.toString.call(value).includes(KEY)) leaks.push(where + ' source');
      }
      for (const name of Reflect.ownKeys(value)) {
        const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
        if ('value' in descriptor) visit(descriptor.value, `${where}.${String(name)}`);
      }
      visit(Object.getPrototypeOf(value), `${where}.[[Prototype]]`);
    };
    visit(page.window.__TILL__, '__TILL__');
    assert.ok(seen.size > 100, 'the walk went through the modules');
    assert.deepEqual(leaks, []);
  });

  test('stays hidden from page code that replaces built-ins after start', async () => {
    const page = loadPage();
    page.run(`
      var spied = [];
      var realStringify = JSON.stringify;
      Object.prototype.toJSON = function () { spied.push(this); return this; };
      JSON.stringify = function (v) { spied.push(v); return realStringify(v); };
      Object.create = function () { var o = {}; spied.push(o); return o; };
      Function.prototype.bind = function () { spied.push(this); return this; };
      webkit.messageHandlers.till.postMessage = function (m) { spied.push(m); };`);
    await page.run('__TILL__.core.invoke(\'print_list\')');
    page.run('delete Object.prototype.toJSON;');
    const sawKey = page.run(
        `spied.filter(function (v) { return typeof v === "string" ? v.indexOf("${
            KEY}") >= 0 : v && v.k === "${KEY}"; }).length`,
    );
    assert.equal(sawKey, 0);
    assert.deepEqual(page.posted, [message({c: 'print_list', a: {}})]);
  });
});

describe('window.__TILL__', () => {
  const MODULES = [
    'app',
    'core',
    'dpi',
    'event',
    'image',
    'menu',
    'path',
    'resources',
    'tray',
    'webview',
    'webviewWindow',
    'window',
  ];

  test('holds the twelve modules and cannot be replaced', () => {
    const page = loadPage();
    const descriptor = Object.getOwnPropertyDescriptor(page.window, '__TILL__');
    assert.equal(descriptor.writable, false);
    assert.equal(descriptor.configurable, false);
    const original = page.window.__TILL__;
    assert.deepEqual(Object.keys(original), MODULES);

    page.run('window.__TILL__ = {}; __TILL__ = {}; delete window.__TILL__;');
    assert.throws(() => page.run('\'use strict\'; window.__TILL__ = {};'));
    assert.throws(
        () => page.run('Object.defineProperty(window, \'__TILL__\', { value: {} });'),
    );
    page.run('__TILL__.core = { invoke: null }; __TILL__.core.invoke = null;');
    page.run('__TILL__.window.setTitle = null;');
    assert.equal(page.window.__TILL__, original);
    assert.equal(typeof original.core.invoke, 'function');
    assert.equal(typeof original.window.setTitle, 'function');
  });

  test('hands events from the host to the callback whose number the page was given', () => {
    const page = loadPage();
    page.run(`var heard = [];
      var first = __TILL__.core.transformCallback(function (e) { heard.push(e.payload); });
      var second = __TILL__.core.transformCallback(function (e) { heard.push('otro'); });`);
    assert.notEqual(page.run('first'), page.run('second'));
    page.run('__TILL__.core.runCallback(first, {"event":"e","id":1,"payload":4});');
    page.run('__TILL__.core.runCallback(999, {"event":"e","id":2,"payload":5});');
    assert.deepEqual(JSON.parse(page.run('JSON.stringify(heard)')), [4]);
    assert.throws(() => page.run('__TILL__.core.transformCallback("alert(1)")'));
  });

  const wrappers = [
    ['app.version', 'plugin:app|version'],
    ['app.tillVersion', 'plugin:app|till_version'],
    ['app.exit', 'plugin:app|exit'],
    ['event.emitTo', 'plugin:event|emit_to'],
    ['image.fromBytes', 'plugin:image|from_bytes'],
    ['menu.new', 'plugin:menu|new'],
    ['menu.setAsHelpMenuForNsapp', 'plugin:menu|set_as_help_menu_for_nsapp'],
    ['path.resolveDirectory', 'plugin:path|resolve_directory'],
    ['resources.close', 'plugin:resources|close'],
    ['tray.setIconWithAsTemplate', 'plugin:tray|set_icon_with_as_template'],
    ['webview.internalToggleDevtools', 'plugin:webview|internal_toggle_devtools'],
    ['webview.createWebviewWindow', 'plugin:webview|create_webview_window'],
    ['webviewWindow.create', 'plugin:webview|create_webview_window'],
    ['window.title', 'plugin:window|title'],
    ['window.setTitle', 'plugin:window|set_title'],
    ['window.internalToggleMaximize', 'plugin:window|internal_toggle_maximize'],
  ];
  for (const [member, cmd] of wrappers) {
    test(`${member} calls ${cmd} with its arguments`, async () => {
      const page = loadPage();
      await page.run(`__TILL__.${member}({ label: "main" })`);
      await page.run(`__TILL__.${member}()`);
      assert.deepEqual(page.posted, [
        message({c: cmd, a: {label: 'main'}}),
        message({c: cmd, a: {}}),
      ]);
    });
  }

  test('dpi sizes convert with the scale factor', () => {
    const page = loadPage();
    const physical = page.run('new __TILL__.dpi.LogicalSize(1280, 800).toPhysical(1.5)');
    assert.deepEqual({...physical}, {type: 'Physical', width: 1920, height: 1200});
    const rounded = page.run('new __TILL__.dpi.LogicalSize(100.3, 50.5).toPhysical(1)');
    assert.deepEqual([rounded.width, rounded.height], [100, 51]);
    const logical = page.run('new __TILL__.dpi.PhysicalSize(1366, 768).toLogical(1.25)');
    assert.deepEqual({...logical}, {type: 'Logical', width: 1092.8, height: 614.4});
  });
});

describe('updater', () => {
  const both = [api, rawUpdater];

  test('is a read-only member of __TILL__', () => {
    const page = loadPage({scripts: both});
    const descriptor = Object.getOwnPropertyDescriptor(page.window.__TILL__, 'updater');
    assert.equal(descriptor.writable, false);
    assert.equal(descriptor.configurable, false);
    page.run('__TILL__.updater.check = null;');
    assert.equal(typeof page.window.__TILL__.updater.check, 'function');
  });

  test('does nothing in a page without __TILL__', () => {
    const page = loadPage({scripts: [rawUpdater]});
    assert.equal(page.window.__TILL__, undefined);
    assert.deepEqual(page.posted, []);
  });

  test('check without an update resolves null', async () => {
    const page = loadPage({scripts: both});
    assert.equal(await page.run('__TILL__.updater.check()'), null);
    assert.deepEqual(page.posted, [message({c: 'plugin:updater|check', a: {}})]);
  });

  test('an update\'s methods call the updater\'s commands for that update', async () => {
    const found = '1{"rid":7,"currentVersion":"1.2.5","version":"1.3.0","body":"Notas"}';
    const page = loadPage({scripts: both, reply: () => Promise.resolve(found)});
    page.run('var pending = __TILL__.updater.check();');
    const update = await page.run('pending');
    assert.equal(update.version, '1.3.0');
    assert.equal(update.currentVersion, '1.2.5');
    assert.equal(update.body, 'Notas');
    await update.download();
    await update.install();
    await update.downloadAndInstall();
    assert.deepEqual(page.posted, [
      message({c: 'plugin:updater|check', a: {}}),
      message({c: 'plugin:updater|download', a: {rid: 7}}),
      message({c: 'plugin:updater|install', a: {rid: 7}}),
      message({c: 'plugin:updater|download_and_install', a: {rid: 7}}),
    ]);
  });

  test('a refused check rejects with the host\'s text', async () => {
    const refusal = 'Command plugin:updater|check not allowed by ACL';
    const page = loadPage({
      scripts: both,
      reply: () => Promise.resolve('0' + JSON.stringify(refusal)),
    });
    const outcome = await settled(page.run('__TILL__.updater.check()'));
    assert.deepEqual(outcome, {resolved: false, reason: refusal});
  });
});

describe('bridge over the page API', () => {
  const ALL = [api, rawUpdater, bridge];

  test('a rejected command reaches the page as the host\'s plain text', async () => {
    const failure = 'Impresora no encontrada: COM9';
    const page = loadPage({
      scripts: ALL,
      reply: (text) => Promise.resolve(
          JSON.parse(text).c === 'log_js' ? '1null' : '0' + JSON.stringify(failure)),
    });
    const outcome = await settled(page.run('NuvroPrinter.connect(\'COM9\')'));
    assert.deepEqual(outcome, {resolved: false, reason: failure});
    await flush();
    assert.deepEqual(page.errors, [['[NUVRO]', 'print_connect', failure]]);
    assert.deepEqual(page.posted, [
      message({c: 'print_connect', a: {id: 'COM9'}}),
      message({c: 'log_js', a: {level: 'error', message: 'print_connect: ' + failure}}),
    ]);
  });

  test('commands without arguments, bytes and the start-up line go out as JSON', async () => {
    const page = loadPage({
      scripts: ALL,
      reply: (text) =>
          Promise.resolve(JSON.parse(text).c === 'print_list' ? '1[]' : '1{"ok":true}'),
    });
    assert.deepEqual([...(await page.run('NuvroPrinter.list()'))], []);
    await page.run('NuvroPrinter.writeBytes([27, 64])');
    assert.equal(page.timers.length, 1);
    page.timers[0].fn();
    await flush();
    assert.deepEqual(page.posted, [
      message({c: 'print_list', a: {}}),
      message({c: 'print_escpos', a: {data: 'G0A='}}),
      message({c: 'log_js', a: {level: 'info', message: 'bridge_init v=1.2.5 url=' + HREF}}),
    ]);
    assert.deepEqual(page.errors, []);
  });
});
