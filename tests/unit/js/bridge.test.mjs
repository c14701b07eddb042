// The bridge script run in a fake page: a vm context whose global is the page's window, with a
// recording console, a hand-driven timer and a fake page API whose answers each test chooses.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {types} from 'node:util';
import vm from 'node:vm';

const sourceDir =
    process.env.NUVRO_SOURCE_DIR ?? fileURLToPath(new URL('../../..', import.meta.url));
const rawScript = readFileSync(path.join(sourceDir, 'resources', 'bridge.js'), 'utf8');
const script = rawScript.replaceAll('__VERSION__', '1.2.5');

const ORIGIN = 'https://pos.nuvro.example';
const HREF = ORIGIN + '/restaurant-pos?mesa=4#cuenta';
const NO_BRIDGE = 'El puente IPC de Till no est\u00e1 disponible en ' + ORIGIN;
const NO_INVOKE = '[NUVRO] window.__TILL__.core.invoke no est\u00e1 disponible en';

const flush = () => new Promise((resolve) => setImmediate(resolve));

// `answer(cmd, args)` gives what the fake core.invoke returns; by default it resolves null.
// `ipc: false` leaves the page without window.__TILL__; `setup` runs in the page first.
function loadPage({ipc = true, answer = () => Promise.resolve(null), setup} = {}) {
  const page = {
    calls: [],
    errors: [],
    timers: [],
  };
  const sandbox = {
    location: {href: HREF, origin: ORIGIN},
    console: {
      error: (...args) => page.errors.push(args),
      log: (...args) => assert.fail('unexpected console.log ' + args.join(' ')),
      warn: (...args) => assert.fail('unexpected console.warn ' + args.join(' ')),
    },
    setTimeout: (fn, ms) => page.timers.push({fn, ms}),
    btoa,
  };
  if (ipc) {
    sandbox.__TILL__ = {
      core: {
        invoke(cmd, args) {
          page.calls.push({cmd, args, argc: arguments.length});
          return answer(cmd, args);
        },
      },
    };
  }
  const context = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', context);
  if (setup) vm.runInContext(setup, context);
  page.globalsBefore = Object.keys(context);
  vm.runInContext(script, context);
  page.window = context;
  page.run = (code) => vm.runInContext(code, context);
  page.fireTimers = () => {
    const due = page.timers.splice(0);
    for (const timer of due) timer.fn();
  };
  return page;
}

const settled = (promise) => promise.then(
    (value) => ({resolved: true, value}),
    (reason) => ({resolved: false, reason}),
);

describe('script text', () => {
  test('is ASCII with LF line ends and begins and ends with a line feed', () => {
    assert.match(rawScript, /^[\x00-\x7f]*$/);
    assert.ok(!rawScript.includes('\r'));
    assert.ok(rawScript.startsWith('\n'));
    assert.ok(rawScript.endsWith('\n'));
  });

  test('holds the version placeholder exactly twice', () => {
    assert.equal(rawScript.split('__VERSION__').length - 1, 2);
  });

  test('adds no page globals but the two objects', () => {
    const page = loadPage();
    const added = Object.keys(page.window).filter((name) => !page.globalsBefore.includes(name));
    assert.deepEqual(added.sort(), ['NuvroPrinter', 'NuvroUpdater']);
  });
});

describe('installed objects', () => {
  test('carry their members in order, with the version filled in', () => {
    const {window} = loadPage();
    assert.deepEqual(Object.keys(window.NuvroPrinter), [
      'platform',
      'version',
      'isAvailable',
      'list',
      'connect',
      'write',
      'writeBytes',
      'appVersion',
      'log',
      'openDevtools',
    ]);
    assert.deepEqual(Object.keys(window.NuvroUpdater), [
      'isAvailable',
      'status',
      'check',
      'applyNow',
    ]);
    assert.equal(window.NuvroPrinter.platform, 'windows');
    assert.equal(window.NuvroPrinter.version, '1.2.5');
    assert.equal(window.NuvroPrinter.isAvailable(), true);
    assert.equal(window.NuvroUpdater.isAvailable(), true);
  });

  const guards = [
    {
      name: 'a page\'s own NuvroPrinter is kept',
      setup: 'window.NuvroPrinter = { own: 1 };',
      printerKept: true,
      updaterKept: false
    },
    {
      name: 'a page\'s own NuvroUpdater is kept',
      setup: 'window.NuvroUpdater = { own: 1 };',
      printerKept: false,
      updaterKept: true
    },
    {
      name: 'a falsy NuvroPrinter is replaced',
      setup: 'window.NuvroPrinter = 0;',
      printerKept: false,
      updaterKept: false
    },
  ];
  for (const {name, setup, printerKept, updaterKept} of guards) {
    test(name, () => {
      const {window} = loadPage({setup});
      assert.equal(window.NuvroPrinter.own === 1, printerKept);
      assert.equal(typeof window.NuvroPrinter.list, printerKept ? 'undefined' : 'function');
      assert.equal(window.NuvroUpdater.own === 1, updaterKept);
      assert.equal(typeof window.NuvroUpdater.check, updaterKept ? 'undefined' : 'function');
    });
  }
});

describe('command methods', () => {
  const cases = [
    {call: 'NuvroPrinter.list()', cmd: 'print_list'},
    {call: 'NuvroPrinter.connect(\'COM3\')', cmd: 'print_connect', args: {id: 'COM3'}},
    {call: 'NuvroPrinter.connect(7)', cmd: 'print_connect', args: {id: 7}},
    {call: 'NuvroPrinter.connect()', cmd: 'print_connect', args: {id: undefined}},
    {call: 'NuvroPrinter.write(\'G0AK\')', cmd: 'print_escpos', args: {data: 'G0AK'}},
    {call: 'NuvroPrinter.appVersion()', cmd: 'app_version'},
    {call: 'NuvroPrinter.openDevtools()', cmd: 'open_devtools'},
    {call: 'NuvroUpdater.status()', cmd: 'update_status'},
    {call: 'NuvroUpdater.check()', cmd: 'update_check'},
    {call: 'NuvroUpdater.applyNow()', cmd: 'update_apply_now'},
  ];
  for (const {call, cmd, args} of cases) {
    test(`${call} calls ${cmd}`, async () => {
      const answer = {ok: true};
      const page = loadPage({answer: () => Promise.resolve(answer)});
      const result = await page.run(call);
      assert.equal(result, answer, 'the answer comes back unchanged');
      assert.equal(page.calls.length, 1);
      const [sent] = page.calls;
      assert.equal(sent.cmd, cmd);
      if (args === undefined) {
        assert.equal(sent.argc, 1, 'no arguments object at all');
      } else {
        assert.equal(sent.argc, 2);
        assert.deepEqual(Object.keys(sent.args), Object.keys(args));
        assert.deepEqual({...sent.args}, args);
      }
      assert.deepEqual(page.errors, []);
    });
  }
});

describe('writeBytes', () => {
  const cases = [
    {name: 'a Uint8Array', bytes: 'new Uint8Array([27, 64, 10])', data: 'G0AK'},
    {
      name: 'a view into a larger buffer',
      bytes: 'new Uint8Array([9, 27, 64, 10, 9]).subarray(1, 4)',
      data: 'G0AK'
    },
    {name: 'an ArrayBuffer', bytes: 'new Uint8Array([1, 2, 3]).buffer', data: 'AQID'},
    {
      name: 'an Int16Array, element by element modulo 256',
      bytes: 'new Int16Array([1, -1, 256, 321])',
      data: Buffer.from([1, 255, 0, 65]).toString('base64')
    },
    {
      name: 'numbers above 255, modulo 256',
      bytes: '[256, 257, 511, 65, 27]',
      data: Buffer.from([0, 1, 255, 65, 27]).toString('base64')
    },
    {name: 'an empty array', bytes: '[]', data: ''},
    {
      name: 'every byte value',
      bytes: 'Array.from({ length: 256 }, (_, i) => i)',
      data: Buffer.from(Array.from({length: 256}, (_, i) => i)).toString('base64')
    },
    {
      name: 'a large image',
      bytes: 'Array.from({ length: 200001 }, (_, i) => (i * 7) & 255)',
      data: Buffer.from(Array.from({length: 200001}, (_, i) => (i * 7) & 255)).toString('base64')
    },
  ];
  for (const {name, bytes, data} of cases) {
    test(`sends ${name} as base64 text`, async () => {
      const page = loadPage();
      await page.run(`NuvroPrinter.writeBytes(${bytes})`);
      assert.equal(page.calls.length, 1);
      assert.equal(page.calls[0].cmd, 'print_escpos');
      assert.deepEqual({...page.calls[0].args}, {data});
    });
  }

  test('uses a Uint8Array as it is and copies anything else once', async () => {
    const page = loadPage();
    page.run(`
      var made = 0;
      var Native = Uint8Array;
      globalThis.Uint8Array = new Proxy(Native, {
        construct: function (target, args, newTarget) {
          made++;
          return Reflect.construct(target, args, newTarget);
        }
      });
      var bytes = new Native([1, 2]);
      var buffer = new Native([1, 2]).buffer;`);
    await page.run('NuvroPrinter.writeBytes(bytes)');
    assert.equal(page.run('made'), 0);
    await page.run('NuvroPrinter.writeBytes(buffer)');
    assert.equal(page.run('made'), 1);
    assert.deepEqual(page.calls.map((c) => c.args.data), ['AQI=', 'AQI=']);
  });

  test('rejects bytes that cannot be converted, without a call', async () => {
    const page = loadPage();
    const outcome = await settled(page.run('NuvroPrinter.writeBytes(-1)'));
    assert.equal(outcome.resolved, false);
    assert.ok(types.isNativeError(outcome.reason));
    assert.deepEqual(page.calls, []);
  });
});

describe('log', () => {
  const cases = [
    {call: 'NuvroPrinter.log()', level: 'info', message: ''},
    {call: 'NuvroPrinter.log(0, 0)', level: 'info', message: ''},
    {call: 'NuvroPrinter.log(null, null)', level: 'info', message: ''},
    {call: 'NuvroPrinter.log(\'\', \'\')', level: 'info', message: ''},
    {call: 'NuvroPrinter.log(false, false)', level: 'info', message: ''},
    {call: 'NuvroPrinter.log(\'warn\', 42)', level: 'warn', message: '42'},
    {
      call: 'NuvroPrinter.log(1, { toString: function () { return \'x\'; } })',
      level: '1',
      message: 'x'
    },
  ];
  for (const {call, level, message} of cases) {
    test(
        `${call} sends level ${JSON.stringify(level)}, message ${JSON.stringify(message)}`,
        async () => {
          const page = loadPage();
          await page.run(call);
          assert.equal(page.calls.length, 1);
          assert.equal(page.calls[0].cmd, 'log_js');
          assert.deepEqual(Object.keys(page.calls[0].args), ['level', 'message']);
          assert.deepEqual({...page.calls[0].args}, {level, message});
        });
  }

  const failures = [
    {name: 'a rejected log_js', answer: () => Promise.reject('Command log_js not allowed by ACL')},
    {
      name: 'a page API that throws',
      answer: () => {
        throw new Error('gone');
      }
    },
    {
      name: 'a message without a text form',
      call: 'NuvroPrinter.log(\'info\', Object.create(null))'
    },
  ];
  for (const {name, answer, call = 'NuvroPrinter.log(\'info\', \'x\')'} of failures) {
    test(`resolves with no value and reports nothing on ${name}`, async () => {
      const page = loadPage({answer});
      const outcome = await settled(page.run(call));
      assert.deepEqual(outcome, {resolved: true, value: undefined});
      await flush();
      assert.deepEqual(page.errors, []);
    });
  }

  test('resolves with the command\'s answer', async () => {
    const page = loadPage({answer: () => Promise.resolve('done')});
    assert.equal(await page.run('NuvroPrinter.log(\'info\', \'x\')'), 'done');
  });
});

describe('a failing command', () => {
  const plainObject = {message: 'Puerto serie ocupado'};
  const emptyMessage = {message: ''};
  const cases = [
    {
      name: 'a plain text',
      reason: 'Impresora no encontrada: COM9',
      text: 'Impresora no encontrada: COM9'
    },
    {name: 'an empty text', reason: '', text: 'Error IPC'},
    {name: 'null', reason: null, text: 'Error IPC'},
    {name: 'no value', reason: undefined, text: 'Error IPC'},
    {name: 'zero', reason: 0, text: 'Error IPC'},
    {name: 'an object with a message', reason: plainObject, text: 'Puerto serie ocupado'},
    {name: 'an Error', reason: new Error('tiempo agotado'), text: 'tiempo agotado'},
    {name: 'an object with an empty message', reason: emptyMessage, text: '[object Object]'},
  ];
  for (const {name, reason, text} of cases) {
    test(
        `rejecting with ${name} reports ${JSON.stringify(text)} and rejects unchanged`,
        async () => {
          const page = loadPage({
            answer: (cmd) => (cmd === 'log_js' ? Promise.resolve(null) : Promise.reject(reason)),
          });
          const outcome = await settled(page.run('NuvroPrinter.connect(\'COM9\')'));
          assert.equal(outcome.resolved, false);
          assert.ok(Object.is(outcome.reason, reason), 'the very value the call rejected with');
          assert.deepEqual(page.errors, [['[NUVRO]', 'print_connect', text]]);
          assert.deepEqual(
              page.calls.map((c) => [c.cmd, {...c.args}]),
              [
                ['print_connect', {id: 'COM9'}],
                ['log_js', {level: 'error', message: 'print_connect: ' + text}],
              ],
          );
        });
  }

  test('a value without a text form is reported as Error IPC and passed on', async () => {
    const page = loadPage({answer: (cmd) => (cmd === 'log_js' ? null : page.run('bare'))});
    page.run('var bare = Promise.reject(Object.create(null)); bare.catch(function () {});');
    const outcome = await settled(page.run('NuvroUpdater.applyNow()'));
    assert.equal(outcome.resolved, false);
    assert.equal(Object.getPrototypeOf(outcome.reason), null);
    assert.deepEqual(page.errors, [['[NUVRO]', 'update_apply_now', 'Error IPC']]);
  });

  test('a page API that throws gives a rejection, reported like any other', async () => {
    const thrown = new Error('invoke exploded');
    const page = loadPage({
      answer: (cmd) => {
        if (cmd === 'log_js') return Promise.resolve(null);
        throw thrown;
      },
    });
    const outcome = await settled(page.run('NuvroPrinter.list()'));
    assert.equal(outcome.reason, thrown);
    assert.deepEqual(page.errors, [['[NUVRO]', 'print_list', 'invoke exploded']]);
    assert.equal(page.calls[1].args.message, 'print_list: invoke exploded');
  });

  test('a failing log_js while reporting is swallowed', async () => {
    const page = loadPage({answer: () => Promise.reject('Error de registro')});
    const outcome = await settled(page.run('NuvroPrinter.write(\'AA==\')'));
    assert.equal(outcome.reason, 'Error de registro');
    await flush();
    assert.deepEqual(page.errors, [['[NUVRO]', 'print_escpos', 'Error de registro']]);
    assert.equal(page.calls.length, 2);
  });
});

describe('without the page API', () => {
  const pages = [
    {name: 'no window.__TILL__', ipc: false},
    {name: 'no core', setup: 'window.__TILL__ = {};'},
    {name: 'a null core', setup: 'window.__TILL__ = { core: null };'},
    {
      name: 'an invoke that is no function',
      setup: 'window.__TILL__ = { core: { invoke: \'x\' } };'
    },
  ];
  for (const {name, ipc = false, setup} of pages) {
    test(`${name}: nothing is available and every command rejects`, async () => {
      const page = loadPage({ipc, setup});
      const {window} = page;
      assert.equal(window.NuvroPrinter.isAvailable(), false);
      assert.equal(window.NuvroUpdater.isAvailable(), false);

      const commands = [
        'NuvroPrinter.list()',
        'NuvroPrinter.connect(\'COM1\')',
        'NuvroPrinter.write(\'AA==\')',
        'NuvroPrinter.writeBytes([0])',
        'NuvroPrinter.appVersion()',
        'NuvroPrinter.openDevtools()',
        'NuvroUpdater.status()',
        'NuvroUpdater.check()',
        'NuvroUpdater.applyNow()',
      ];
      for (const call of commands) {
        const outcome = await settled(page.run(call));
        assert.equal(outcome.resolved, false, call);
        assert.ok(types.isNativeError(outcome.reason), call);
        assert.equal(outcome.reason.message, NO_BRIDGE, call);
      }
      assert.deepEqual(page.errors, commands.map(() => ['[NUVRO]', NO_BRIDGE]));

      page.errors.length = 0;
      assert.deepEqual(await settled(page.run('NuvroPrinter.log(\'info\', \'x\')')), {
        resolved: true,
        value: undefined,
      });
      assert.deepEqual(page.errors, []);

      assert.deepEqual(page.timers.map((t) => t.ms), [400]);
      page.fireTimers();
      assert.deepEqual(page.errors, [[NO_INVOKE, HREF]]);
      assert.deepEqual(page.calls, []);
    });
  }

  test('a page API that appears later is used from then on', async () => {
    const page = loadPage({ipc: false});
    assert.equal(page.window.NuvroPrinter.isAvailable(), false);
    const calls = [];
    page.window.__TILL__ = {core: {invoke: (cmd, args) => (calls.push({cmd, args}), null)}};
    assert.equal(page.window.NuvroPrinter.isAvailable(), true);
    page.fireTimers();
    await page.run('NuvroPrinter.appVersion()');
    assert.deepEqual(calls.map((c) => c.cmd), ['log_js', 'app_version']);
    assert.deepEqual(page.errors, []);
  });
});

describe('start-up message', () => {
  test('logs the version and the page\'s address through log_js after 400 ms', async () => {
    const page = loadPage();
    assert.deepEqual(page.timers.map((t) => t.ms), [400]);
    assert.deepEqual(page.calls, [], 'nothing before the timer fires');
    page.fireTimers();
    await flush();
    assert.equal(page.calls.length, 1);
    assert.equal(page.calls[0].cmd, 'log_js');
    assert.deepEqual({...page.calls[0].args}, {
      level: 'info',
      message: 'bridge_init v=1.2.5 url=' + HREF,
    });
    assert.deepEqual(page.errors, []);
  });

  test('a page API that went away by then gives the console error instead', () => {
    const page = loadPage();
    page.run('window.__TILL__ = undefined;');
    page.fireTimers();
    assert.deepEqual(page.calls, []);
    assert.deepEqual(page.errors, [[NO_INVOKE, HREF]]);
  });
});
