// The desktop bridge in a fake window: the script is evaluated in a fresh script context whose
// global object plays the window, with a stand-in page API that records every command call.

import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {test} from 'node:test';
import vm from 'node:vm';

const SERVICE_DOMAIN = 'fomel.io';
const SOURCE = readFileSync(new URL('../../assets/bridge/desktop-bridge.js', import.meta.url), 'utf8')
    .replaceAll('@FOMEL_SERVICE_DOMAIN@', SERVICE_DOMAIN);
const OWN_ORIGIN = 'https://app.fomel.io';

let unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));

// available: what tts_available does: true, false, 'reject', 'throw', 'plain' (a non-promise).
function makeShell({available = true, speak = 'resolve'} = {}) {
  const calls = [];
  const shell = {
    core: {
      invoke(command, args) {
        calls.push({command, args});
        if (command === 'tts_available') {
          if (available === 'reject') return Promise.reject('no tts backend');
          if (available === 'throw') throw new Error('broken');
          if (available === 'plain') return true;
          return Promise.resolve(available);
        }
        if (command === 'tts_speak' && speak === 'reject') return Promise.reject('no tts backend');
        return Promise.resolve(null);
      },
    },
  };
  return {shell, calls};
}

class Page {
  constructor({origin = OWN_ORIGIN, shell, postFails = false} = {}) {
    this.listeners = [];
    this.posted = [];
    const page = this;
    const win = {
      location: {origin, href: origin === 'null' ? 'about:srcdoc' : origin + '/app/wealth'},
      URL,
      document: {readyState: 'loading'},
      addEventListener(type, listener) {
        page.listeners.push({type, listener});
      },
      // Like a real window: the message comes back to the window's own listeners later.
      postMessage(data, targetOrigin) {
        if (postFails) throw new Error('gone');
        page.posted.push({to: 'window', data, targetOrigin});
        setImmediate(() => page.dispatch(data, origin, win));
      },
    };
    win.window = win;
    if (shell) win.__DESKTOP_SHELL__ = shell;
    this.window = vm.createContext(win);
    this.evaluate();
  }

  evaluate() {
    vm.runInContext(SOURCE, this.window);
  }

  dispatch(data, origin = OWN_ORIGIN, source = null) {
    for (const {type, listener} of this.listeners) {
      if (type === 'message') listener({data, origin, source});
    }
  }

  // A sender's window that records what the bridge posts back to it.
  static sender(postFails = false) {
    const posted = [];
    return {
      posted,
      postMessage(data, targetOrigin) {
        if (postFails) throw new Error('detached');
        posted.push({data: JSON.parse(JSON.stringify(data)), targetOrigin});
      },
    };
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

function commands(calls) {
  return calls.map((c) => c.command);
}

test('installs its globals and one message listener', () => {
  const {shell} = makeShell();
  const page = new Page({shell});
  assert.equal(page.window.__FOMEL_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.window.__FOMEL_DESKTOP__, true);
  assert.deepEqual(page.listeners.map((l) => l.type), ['message']);
});

test('evaluating twice changes nothing', async () => {
  const {shell, calls} = makeShell();
  const page = new Page({shell});
  page.evaluate();
  assert.equal(page.listeners.length, 1);
  page.dispatch({type: 'fomel.tts.ping'});
  await settle();
  page.evaluate();
  page.dispatch({type: 'fomel.tts.ping'});
  await settle();
  assert.deepEqual(commands(calls), ['tts_available']);
});

test('an already installed guard keeps the script from doing anything', () => {
  const win = vm.createContext({__FOMEL_DESKTOP_BRIDGE_INSTALLED__: 1, addEventListener() {
    throw new Error('listener added');
  }});
  win.window = win;
  vm.runInContext(SOURCE, win);
  assert.equal(win.__FOMEL_DESKTOP__, undefined);
});

test('ignores messages that are not its own', async () => {
  const cases = [
    'fomel.tts.ping', 42, null, undefined, true, {}, {type: 5}, {type: ['fomel.tts.ping']},
    {type: 'x.fomel.tts.ping'}, {type: 'FOMEL.TTS.PING'}, {type: 'fomel.ttsping'},
    {type: 'fomel.tts.pong'}, {type: 'fomel.tts.unknown'}, {type: 'fomel.tts.'},
  ];
  for (const data of cases) {
    const {shell, calls} = makeShell();
    const page = new Page({shell});
    page.dispatch(data);
    await settle();
    assert.deepEqual(calls, [], `data ${JSON.stringify(data)}`);
    assert.deepEqual(page.posted, [], `data ${JSON.stringify(data)}`);
  }
});

test('accepts messages only from trusted origins', async () => {
  const cases = [
    // [page origin, sender origin, trusted]
    [OWN_ORIGIN, OWN_ORIGIN, true],
    [OWN_ORIGIN, 'https://fomel.io', true],
    [OWN_ORIGIN, 'https://panel.app.fomel.io', true],
    [OWN_ORIGIN, 'http://fomel.io:8080', true],
    [OWN_ORIGIN, 'wss://a.b.c.fomel.io', true],
    [OWN_ORIGIN, 'https://FOMEL.IO', true],
    [OWN_ORIGIN, 'http://localhost:5173', true],
    [OWN_ORIGIN, 'http://127.0.0.1:8080', true],
    [OWN_ORIGIN, 'https://evilfomel.io', false],
    [OWN_ORIGIN, 'https://app.evilfomel.io', false],
    [OWN_ORIGIN, 'https://fomel.io.evil.com', false],
    [OWN_ORIGIN, 'https://fomel.iox', false],
    [OWN_ORIGIN, 'https://localhost.evil.com', false],
    [OWN_ORIGIN, 'http://127.0.0.2', false],
    [OWN_ORIGIN, 'null', false],
    [OWN_ORIGIN, '', false],
    [OWN_ORIGIN, 'fomel.io', false],
    ['null', 'null', true],
    ['fomel://localhost', 'fomel://localhost', true],
    ['https://example.com', 'https://example.com', true],
    ['https://example.com', 'https://example.com:443', false],
    ['https://example.com', 'https://sub.example.com', false],
  ];
  for (const [pageOrigin, origin, trusted] of cases) {
    const {shell, calls} = makeShell();
    const page = new Page({origin: pageOrigin, shell});
    const sender = Page.sender();
    page.dispatch({type: 'fomel.tts.ping'}, origin, sender);
    await settle();
    const label = `${origin} on ${pageOrigin}`;
    assert.deepEqual(commands(calls), trusted ? ['tts_available'] : [], label);
    assert.equal(sender.posted.length, trusted ? 1 : 0, label);
  }
});

test('speak cuts, then trims, and fills in defaults', async () => {
  const cases = [
    // [message fields, text, lang, rate] or null when nothing may be called
    [{text: 'a'.repeat(500)}, 'a'.repeat(400), 'fa-IR', 1.0],
    [{text: ' '.repeat(10) + 'a'.repeat(500)}, 'a'.repeat(390), 'fa-IR', 1.0],
    [{text: 'a'.repeat(399) + ' b'}, 'a'.repeat(399), 'fa-IR', 1.0],
    [{text: '\u00a0\u2028 hi \ufeff\n'}, 'hi', 'fa-IR', 1.0],
    [{text: 'hi', lang: 'en-US', rate: 0.5}, 'hi', 'en-US', 0.5],
    [{text: 'hi', lang: ''}, 'hi', '', 1.0],
    [{text: 'hi', lang: 5}, 'hi', 'fa-IR', 1.0],
    [{text: 'hi', lang: null}, 'hi', 'fa-IR', 1.0],
    [{text: 'hi', rate: 2}, 'hi', 'fa-IR', 2],
    [{text: 'hi', rate: 1e-9}, 'hi', 'fa-IR', 1e-9],
    ...[0, -1, 2.0001, 3, NaN, Infinity, '1.5', null, true].map(
        (rate) => [{text: 'hi', rate}, 'hi', 'fa-IR', 1.0]),
    [{text: '   \t\n'}, null],
    [{text: ' '.repeat(400) + 'late'}, null],
    [{text: ''}, null],
    [{}, null],
    [{text: 42}, null],
    [{text: ['hi']}, null],
  ];
  for (const [fields, text, lang, rate] of cases) {
    const {shell, calls} = makeShell();
    const page = new Page({shell});
    page.dispatch({type: 'fomel.tts.speak', ...fields});
    await settle();
    const label = JSON.stringify(fields);
    if (text === null) {
      assert.deepEqual(calls, [], label);
      continue;
    }
    assert.deepEqual(calls.map((c) => ({command: c.command, args: {...c.args}})), [
      {command: 'tts_available', args: {}},
      {command: 'tts_speak', args: {text, lang, rate}},
    ], label);
  }
});

test('one probe per document, pongs only while speech is present', async () => {
  const cases = [
    // [tts_available behaviour, pongs expected]
    [true, 2],
    [1, 2],
    [false, 0],
    [0, 0],
    ['reject', 0],
    ['throw', 0],
    ['plain', 0],
  ];
  for (const [available, pongs] of cases) {
    const {shell, calls} = makeShell({available});
    const page = new Page({shell});
    const sender = Page.sender();
    page.dispatch({type: 'fomel.tts.ping'}, 'https://panel.fomel.io', sender);
    await settle();
    page.dispatch({type: 'fomel.tts.ping'}, 'https://panel.fomel.io', sender);
    page.dispatch({type: 'fomel.tts.speak', text: 'hi'});
    await settle();
    const label = `tts_available ${available}`;
    const spoken = pongs ? ['tts_speak'] : [];
    assert.deepEqual(commands(calls), ['tts_available', ...spoken], label);
    assert.deepEqual(sender.posted,
        Array(pongs).fill({data: {type: 'fomel.tts.pong'}, targetOrigin: 'https://panel.fomel.io'}),
        label);
  }
});

test('without the page API nothing is probed twice and nothing answers', async () => {
  const page = new Page();
  const sender = Page.sender();
  page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, sender);
  await settle();
  // The page API arriving later does not undo a probe that already failed in this document.
  const {shell, calls} = makeShell();
  page.window.__DESKTOP_SHELL__ = shell;
  page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, sender);
  page.dispatch({type: 'fomel.tts.stop'});
  await settle();
  assert.deepEqual(calls, []);
  assert.deepEqual(sender.posted, []);
});

test('the page API is looked up at call time', async () => {
  const page = new Page();
  const {shell, calls} = makeShell();
  page.window.__DESKTOP_SHELL__ = shell;
  page.dispatch({type: 'fomel.tts.speak', text: 'hi'});
  await settle();
  assert.deepEqual(commands(calls), ['tts_available', 'tts_speak']);
});

test('messages that arrive while the first probe runs see no speech', async () => {
  const {shell, calls} = makeShell();
  const page = new Page({shell});
  const sender = Page.sender();
  page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, sender);
  page.dispatch({type: 'fomel.tts.speak', text: 'dropped'});
  page.dispatch({type: 'fomel.tts.stop'});
  await settle();
  assert.deepEqual(commands(calls), ['tts_available']);
  assert.equal(sender.posted.length, 1);
});

test('stop acts on the remembered answer and never probes', async () => {
  const cases = [
    // [probe first, tts_available behaviour, calls expected]
    [false, true, []],
    [true, true, ['tts_available', 'tts_stop']],
    [true, false, ['tts_available']],
    [true, 'reject', ['tts_available']],
  ];
  for (const [probeFirst, available, want] of cases) {
    const {shell, calls} = makeShell({available});
    const page = new Page({shell});
    if (probeFirst) {
      page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, Page.sender());
      await settle();
    }
    page.dispatch({type: 'fomel.tts.stop'});
    await settle();
    assert.deepEqual(commands(calls), want, `${probeFirst} ${available}`);
    const stop = calls.find((c) => c.command === 'tts_stop');
    if (stop) assert.deepEqual({...stop.args}, {});
  }
});

test('pongs go to the sender, or to the window, with the right target origin', async () => {
  {
    const {shell} = makeShell();
    const page = new Page({origin: 'null', shell});
    const sender = Page.sender();
    page.dispatch({type: 'fomel.tts.ping'}, 'null', sender);
    await settle();
    assert.deepEqual(sender.posted, [{data: {type: 'fomel.tts.pong'}, targetOrigin: '*'}]);
  }
  {
    // Without a source the pong goes to the window itself and comes back to the bridge, which
    // ignores it.
    const {shell, calls} = makeShell();
    const page = new Page({shell});
    page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, null);
    await settle();
    await settle();
    assert.equal(page.posted.length, 1);
    assert.deepEqual({...page.posted[0].data}, {type: 'fomel.tts.pong'});
    assert.equal(page.posted[0].targetOrigin, OWN_ORIGIN);
    assert.deepEqual(commands(calls), ['tts_available']);
  }
});

test('failures stay silent', async () => {
  unhandled = [];
  {
    const {shell} = makeShell();
    const page = new Page({shell});
    page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, Page.sender(true));
    await settle();
    const failing = new Page({shell: makeShell().shell, postFails: true});
    failing.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, null);
    await settle();
  }
  {
    const {shell, calls} = makeShell({speak: 'reject'});
    const page = new Page({shell});
    page.dispatch({type: 'fomel.tts.speak', text: 'hi'});
    await settle();
    assert.deepEqual(commands(calls), ['tts_available', 'tts_speak']);
  }
  for (const available of ['reject', 'throw']) {
    const page = new Page({shell: makeShell({available}).shell});
    page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, Page.sender());
    await settle();
  }
  {
    const page = new Page({shell: {get core() {
      throw new Error('broken getter');
    }}});
    page.dispatch({type: 'fomel.tts.ping'}, OWN_ORIGIN, Page.sender());
    await settle();
  }
  await settle();
  assert.deepEqual(unhandled, []);
});
