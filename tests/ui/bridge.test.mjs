// The page bridge (ui/bridge.js) in a bare script context with a stand-in
// for the shell's invoke function.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const bridgeSource = readFileSync(new URL('../../ui/bridge.js', import.meta.url), 'utf8');

const CLIPBOARD_NO_TEXT =
  "Couldn't read text from the clipboard (the clipboard holds no text). " +
  'In WRT click the table, press Ctrl+A then Ctrl+C, and try again.';

// Runs the bridge in a fresh context. `shell` is what the shell's global
// holds at load (omit it for a page opened outside the shell). Returns the
// context and the list of calls the stand-in saw.
function loadBridge({ shell, answer = () => Promise.resolve('answered') } = {}) {
  const calls = [];
  const context = vm.createContext({});
  context.window = context;
  if (shell === undefined) {
    context.__GEARLOOM_SHELL__ = {
      core: {
        invoke(cmd, args) {
          calls.push({ cmd, args });
          return answer(cmd, args);
        },
      },
    };
  } else if (shell !== null) {
    context.__GEARLOOM_SHELL__ = shell;
  }
  vm.runInContext(bridgeSource, context, { filename: 'bridge.js' });
  return { context, GL: context.GL, calls };
}

// Compares values made in another context by their JSON form.
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

// Every GL function, the command it sends and the arguments it sends for
// the sample call.
const COMMANDS = [
  { fn: 'engine', call: ['table.view', { slot: 'fuel_iap' }], cmd: 'engine', args: { cmd: 'table.view', args: { slot: 'fuel_iap' } } },
  { fn: 'readClipboard', call: [], cmd: 'clipboard_read', args: {} },
  { fn: 'writeClipboard', call: ['1\t2\n3\t4'], cmd: 'clipboard_write', args: { text: '1\t2\n3\t4' } },
  { fn: 'signIn', call: [' Rider@Example.com ', ' pass word '], cmd: 'sign_in', args: { email: ' Rider@Example.com ', password: ' pass word ' } },
  { fn: 'signInOptions', call: [], cmd: 'sign_in_options', args: {} },
  { fn: 'signInSocial', call: ['google'], cmd: 'sign_in_social', args: { provider: 'google' } },
  { fn: 'signInSocialTerms', call: [true], cmd: 'sign_in_social_terms', args: { accept: true } },
  { fn: 'signInCancel', call: [], cmd: 'sign_in_cancel', args: {} },
  { fn: 'signOut', call: [], cmd: 'sign_out', args: {} },
  { fn: 'saveSession', call: ['{"a":1}'], cmd: 'save_session', args: { json: '{"a":1}' } },
  { fn: 'halvexExplain', call: ['Why lean?', { cell: [3, 4] }, 'Doc', 'fuel_iap'], cmd: 'halvex_explain', args: { question: 'Why lean?', focus: { cell: [3, 4] }, crewChief: 'Doc', tableSlot: 'fuel_iap' } },
  { fn: 'garagePull', call: [], cmd: 'garage_pull', args: {} },
  { fn: 'garageCreate', call: [{ make: 'Honda', year: 2022 }], cmd: 'garage_create', args: { bike: { make: 'Honda', year: 2022 } } },
  { fn: 'garageEdit', call: ['bike-7', { nickname: 'Red' }], cmd: 'garage_edit', args: { id: 'bike-7', edits: { nickname: 'Red' } } },
  { fn: 'garageSync', call: [], cmd: 'garage_sync', args: {} },
  { fn: 'garageLocalSave', call: [], cmd: 'garage_local_save', args: {} },
  { fn: 'garageLocalLoad', call: [], cmd: 'garage_local_load', args: {} },
];

describe('GL', () => {
  test('holds exactly the seventeen functions and stays open to wrapping', () => {
    const { GL } = loadBridge();
    assert.deepEqual(Object.keys(GL).sort(), COMMANDS.map((c) => c.fn).sort());
    for (const name of Object.keys(GL)) assert.equal(typeof GL[name], 'function', name);
    assert.equal(Object.isFrozen(GL), false);
  });

  test('a later script may replace GL.engine', async () => {
    const { GL, calls } = loadBridge();
    const original = GL.engine;
    GL.engine = (cmd, args) => original(cmd, args).then((v) => `wrapped ${v}`);
    assert.equal(await GL.engine('state'), 'wrapped answered');
    assert.deepEqual(plain(calls), [{ cmd: 'engine', args: { cmd: 'state', args: {} } }]);
  });
});

describe('commands', () => {
  for (const c of COMMANDS) {
    test(`${c.fn} sends ${c.cmd}`, () => {
      const { GL, calls } = loadBridge();
      GL[c.fn](...c.call);
      assert.deepEqual(plain(calls), [{ cmd: c.cmd, args: c.args }]);
    });
  }

  test('each call returns the shell promise itself', () => {
    const answers = new Map();
    const { GL } = loadBridge({
      answer: (cmd) => {
        const p = Promise.resolve(cmd);
        answers.set(cmd, p);
        return p;
      },
    });
    for (const c of COMMANDS) assert.equal(GL[c.fn](...c.call), answers.get(c.cmd), c.fn);
  });
});

describe('arguments', () => {
  const cases = [
    { name: 'engine without args sends {}', run: (GL) => GL.engine('state'), args: { cmd: 'state', args: {} } },
    { name: 'engine with null args sends {}', run: (GL) => GL.engine('state', null), args: { cmd: 'state', args: {} } },
    { name: 'engine keeps falsy non-null args', run: (GL) => GL.engine('x', 0), args: { cmd: 'x', args: 0 } },
    {
      name: 'halvexExplain sends empty values as null',
      run: (GL) => GL.halvexExplain('', undefined, 'Doc', null),
      args: { question: null, focus: null, crewChief: 'Doc', tableSlot: null },
    },
    {
      name: 'halvexExplain keeps non-empty values as given',
      run: (GL) => GL.halvexExplain(' ', [], '0', 0),
      args: { question: ' ', focus: [], crewChief: '0', tableSlot: 0 },
    },
    { name: 'garageSync drops a caller argument', run: (GL) => GL.garageSync({ x: 1 }), args: {} },
    { name: 'readClipboard drops a caller argument', run: (GL) => GL.readClipboard('x'), args: {} },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const { GL, calls } = loadBridge();
      c.run(GL);
      assert.equal(calls.length, 1);
      assert.deepEqual(plain(calls[0].args), c.args);
    });
  }

  test('halvexExplain sends a missing value as null, not as an absent key', () => {
    const { GL, calls } = loadBridge();
    GL.halvexExplain('Why?');
    assert.deepEqual(Object.keys(calls[0].args).sort(), ['crewChief', 'focus', 'question', 'tableSlot']);
    assert.equal(calls[0].args.focus, null);
  });

  test('saveSession hands the text over byte for byte', () => {
    const text = '{\n  "format": 1,\n  "tables": {\n    "fuel_iap": [\n      1.5,\r\n      -0\n    ]\n  },\n  "note": "é\\u00e9 \t"\n}\n';
    const { GL, calls } = loadBridge();
    GL.saveSession(text);
    assert.equal(calls[0].args.json, text);
  });
});

describe('answers', () => {
  test('a resolved value reaches the caller', async () => {
    const snapshot = { variant: 'unknown', profile_version: '0.2.2' };
    const { GL } = loadBridge({ answer: () => Promise.resolve(snapshot) });
    assert.equal(await GL.engine('state'), snapshot);
  });

  test('a rejection reaches the caller as the same plain string', async () => {
    const { GL } = loadBridge({ answer: () => Promise.reject(CLIPBOARD_NO_TEXT) });
    await assert.rejects(GL.readClipboard(), (reason) => {
      assert.equal(typeof reason, 'string');
      assert.equal(reason, CLIPBOARD_NO_TEXT);
      return true;
    });
  });
});

describe('the shell global', () => {
  test('is read once, at load', async () => {
    const { context, GL, calls } = loadBridge();
    const later = [];
    context.__GEARLOOM_SHELL__ = { core: { invoke: (cmd) => (later.push(cmd), Promise.resolve('later')) } };
    assert.equal(await GL.signOut(), 'answered');
    assert.deepEqual(later, []);
    assert.equal(calls.length, 1);
  });

  test('changing core.invoke after load does not reach the bridge', async () => {
    const { context, GL, calls } = loadBridge();
    context.__GEARLOOM_SHELL__.core.invoke = () => Promise.resolve('later');
    assert.equal(await GL.signOut(), 'answered');
    assert.equal(calls.length, 1);
  });

  const missing = [
    { name: 'no shell global', shell: null },
    { name: 'a shell global without core', shell: {} },
    { name: 'a core without invoke', shell: { core: {} } },
  ];
  for (const m of missing) {
    test(`${m.name}: every function rejects with a plain string`, async () => {
      const { GL } = loadBridge({ shell: m.shell });
      for (const c of COMMANDS) {
        await assert.rejects(GL[c.fn](...c.call), (reason) => {
          assert.equal(reason, "Gearloom's desktop shell is not available");
          return true;
        }, c.fn);
      }
    });
  }
});
