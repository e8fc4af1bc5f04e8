// The runtime's side of command calls, run in the private script world "shell-channel" of every
// frame. Only this world can post to the native handler. Each message carries this frame's own
// address and origin and the origins of the frames above it, which page script cannot alter, so
// the native side judges every frame by its own document and by the documents that frame it.
(() => {
  'use strict';
  const CALL = '@CHANNEL_CALL_EVENT@';
  const REPLY = '@CHANNEL_REPLY_EVENT@';
  const EVENT = '@CHANNEL_EVENT_EVENT@';
  // The kinds of message, named by the build from the list the native decoder is made from.
  const KIND = @CHANNEL_KINDS_JS@;
  const handler = window.webkit.messageHandlers['@CHANNEL_HANDLER@'];
  const post = (message) => handler.postMessage(message);
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const keys = Object.keys;
  const getPrototype = Object.getPrototypeOf;
  const plainPrototype = Object.prototype;
  const finite = Number.isFinite;

  // Messages travel as JSON text: WebKit carries one string to the native side far faster than a
  // value with several properties, which it rebuilds property by property there. The record goes
  // inside the text only where JSON keeps every top-level value as it is (so the native side reads
  // the same strings, numbers and kinds) and no long text would be copied and parsed again;
  // otherwise it travels beside the text as a value.
  const LONG_TEXT = 65536;
  const plainValue = (v) => {
    switch (typeof v) {
      case 'string':
        return v.length <= LONG_TEXT;
      case 'number':
        return finite(v) && !(v === 0 && 1 / v < 0);
      case 'boolean':
      case 'undefined':
        return true;
      case 'object':
        return v === null || isArray(v) || getPrototype(v) === plainPrototype;
      default:
        return false;
    }
  };
  const plainRecord = (args) => {
    if (args === null || typeof args !== 'object') return plainValue(args);
    if (!isArray(args) && getPrototype(args) !== plainPrototype) return false;
    for (const key of keys(args)) if (!plainValue(args[key])) return false;
    return true;
  };
  // JSON.stringify writes a lone surrogate as an escape (a pair it writes as it is), which the
  // native side's parser refuses. Each such escape becomes that of U+FFFD, as the page API's
  // TextEncoder and the native side's reading of a value make it, so that no text is cut or lost.
  // The pattern takes every escape from the left, so that an escaped backslash before "udc00" is
  // no escape of a surrogate.
  const escapedSurrogate = /\\u[dD][89abcdefABCDEF]/;
  const escapes = /\\(?:u[dD][89abcdefABCDEF][0-9a-fA-F]{2}|.)/g;
  const replaceSurrogates = (text) =>
    text.replace(escapes, (escape) => (escape.length === 6 ? '\\ufffd' : escape));
  const isWellFormed = String.prototype.isWellFormed;
  const wellFormed = (text) =>
    isWellFormed && isWellFormed.call(text)
      ? text
      : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  // The header: ["call", document, command, address, origin, ancestors, bytes]. The origin and
  // the ancestors' origins stay the same for the document's whole life (a Location's ancestor
  // list is fixed when it is made), so their text is written once; the address is read per call,
  // since history.replaceState can change it.
  let lasting = null;
  let opening = null;
  // The text of the last few command names: pages call the same ones again and again.
  const names = new Map();
  function nameText(cmd) {
    let text = names.get(cmd);
    if (text === undefined) {
      text = stringify(wellFormed(cmd));
      if (names.size >= 64) names.clear();
      if (cmd.length <= 256) names.set(cmd, text);
    }
    return text;
  }
  function header(cmd, bytes) {
    if (lasting === null) {
      opening = '[' + stringify(KIND.call) + ',' + stringify(doc) + ',';
      lasting = ',' + stringify(self.origin) + ',' +
        stringify(location.ancestorOrigins ? Array.from(location.ancestorOrigins) : []);
    }
    return opening + nameText(cmd) + ',' + stringify(location.href) + lasting +
      (bytes ? ',true' : ',false');
  }
  // The runtime's web-process extension carries the page API's calls of plain records straight
  // to the native side; it asks this world of the same document for their header, naming the
  // document it made the calling function for, and gets null when this is another one.
  Object.defineProperty(globalThis, '@CHANNEL_HEADER@', {
    value: (cmd, document) =>
      document === globalThis['@CHANNEL_DOCUMENT@'] && typeof cmd === 'string'
        ? header(cmd, false)
        : null,
  });

  // Returns the message, or the reason the call cannot be sent as a string of its own.
  function callMessage(cmd, args, bytes) {
    const head = header(cmd, bytes);
    if (!bytes && plainRecord(args)) {
      try {
        const text = head + ',' + stringify(args) + ']';
        return escapedSurrogate.test(text) ? replaceSurrogates(text) : text;
      } catch {
        // A value JSON cannot write (a BigInt deep inside): the record goes as a value.
      }
    }
    if (!bytes && nestsTooDeep(args)) return { refused: TOO_DEEP };
    const bigints = [];
    const refused = bytes ? null : findBigInts(args, bigints);
    if (refused) return { refused };
    return [head + ',' + stringify(bigints) + ']', args];
  }

  // The native side refuses a record nested deeper than this before anything walks it (it
  // measures a record's text); a record that goes as a value is measured here, with a stack of
  // our own, as the engine's writer would see it. Each object is gone through again only when it
  // is reached deeper than before, so shared objects cost at most MAX_DEPTH visits each and a
  // cycle counts as too deep.
  const MAX_DEPTH = @CHANNEL_MAX_RECORD_DEPTH@;
  const TOO_DEEP = "the call's arguments are nested more than " + MAX_DEPTH + ' levels deep';
  const isView = ArrayBuffer.isView;
  function nestsTooDeep(args) {
    if (args === null || typeof args !== 'object') return false;
    const deepest = new Map();
    const stack = [args, 1];
    while (stack.length) {
      const depth = stack.pop();
      const v = stack.pop();
      if (depth > MAX_DEPTH) return true;
      if (isView(v) || (deepest.get(v) || 0) >= depth) continue;
      deepest.set(v, depth);
      if (isArray(v)) {
        for (let i = 0; i < v.length; i++) {
          const c = v[i];
          if (c !== null && typeof c === 'object') stack.push(c, depth + 1);
        }
      } else {
        for (const key of keys(v)) {
          const c = v[key];
          if (c !== null && typeof c === 'object') stack.push(c, depth + 1);
        }
      }
    }
    return false;
  }

  // JSON has no BigInt, and one reaches the native side as undefined. A BigInt argument is named
  // in the header, so that it gets the wrong-type error of its key; one further inside a value
  // would be lost without a word, so such a call is refused here. Returns the error or null.
  function findBigInts(args, named) {
    if (args === null || typeof args !== 'object' || isArray(args)) return null;
    const seen = new Set();
    for (const key of keys(args)) {
      if (typeof args[key] === 'bigint') {
        named.push(key);
        continue;
      }
      const stack = [args[key]];
      const consider = (v) => {
        if (typeof v === 'bigint' || (v !== null && typeof v === 'object')) stack.push(v);
      };
      while (stack.length) {
        const v = stack.pop();
        if (typeof v === 'bigint') return `a BigInt inside \`${key}\` cannot be sent: JSON has none`;
        if (v === null || typeof v !== 'object' || seen.has(v) || ArrayBuffer.isView(v)) continue;
        seen.add(v);
        if (isArray(v)) for (let i = 0; i < v.length; i++) consider(v[i]);
        else for (const inner of keys(v)) consider(v[inner]);
      }
    }
    return null;
  }
  // Answers arrive as JSON text, so that objects keep the order of their keys.
  const parse = JSON.parse;
  const envelope = (text) => {
    if (typeof text !== 'string') return { err: 'malformed reply' };
    try {
      const answer = parse(text);
      return answer !== null && typeof answer === 'object' ? answer : { err: 'malformed reply' };
    } catch {
      return { err: "the command's answer is not valid JSON" };
    }
  };

  const random = new Uint32Array(4);
  crypto.getRandomValues(random);
  const doc = Array.from(random, (n) => n.toString(16).padStart(8, '0')).join('');

  // Script messages cannot carry an ArrayBuffer (it arrives as an empty object), so bytes travel
  // as a string of char codes 0 to 255.
  const CHUNK = 0x8000;
  function binaryString(buffer) {
    const bytes = new Uint8Array(buffer);
    let out = '';
    for (let i = 0; i < bytes.length; i += CHUNK) {
      out += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    }
    return out;
  }

  // A reply crosses to the page's world as one string, "<id>,<answer's JSON text>": a string
  // passes between the worlds as it is, where an object would be copied out of this world and
  // into that one. The page API reads the answer.
  const reply = (id, text) =>
    document.dispatchEvent(new CustomEvent(REPLY, { detail: id + ',' + text }));
  const fail = (id, message) => reply(id, stringify({ err: message }));

  let pulling = false;
  function pull() {
    if (pulling) return;
    pulling = true;
    post(stringify([KIND.pull, doc])).then(
      (text) => {
        const events = envelope(text).ok;
        pulling = false;
        if (!Array.isArray(events)) return;
        if (events.length) document.dispatchEvent(new CustomEvent(EVENT, { detail: events }));
        pull();
      },
      () => {
        pulling = false;
      },
    );
  }

  // Long texts of the next call, sent ahead of it by the page API (a string crosses between the
  // worlds without being copied).
  const TEXT = '@CHANNEL_TEXT_EVENT@';
  const define = Object.defineProperty;
  let texts = [];
  document.addEventListener(TEXT, (e) => {
    if (typeof e.detail === 'string') texts.push(e.detail);
  });
  // Puts the texts sent ahead back under their keys; false when they do not match the call.
  function restoreTexts(d, taken) {
    if (d.texts === undefined) return true;
    const args = d.args;
    if (!isArray(d.texts) || d.texts.length !== taken.length || args === null ||
        typeof args !== 'object') {
      return false;
    }
    for (let i = 0; i < taken.length; i++) {
      if (typeof d.texts[i] !== 'string') return false;
      define(args, d.texts[i], { value: taken[i], enumerable: true, writable: true, configurable: true });
    }
    return true;
  }

  // A call that came as text, "<id>,<length of the command name>,<command name><record's JSON
  // text>". The record's text goes last into the message, after everything this world states of
  // the caller, so whatever it holds can at most spoil its own call: the native side refuses a
  // message that is not the one array of the header and one record.
  const isSafeInteger = Number.isSafeInteger;
  function textCall(e, d) {
    const first = d.indexOf(',');
    const second = first < 1 ? -1 : d.indexOf(',', first + 1);
    if (second < 0) return;
    const id = +d.slice(0, first);
    const length = +d.slice(first + 1, second);
    if (!isSafeInteger(id) || !isSafeInteger(length) || length < 0) return;
    const start = second + 1;
    if (start + length > d.length) return;
    e.preventDefault();
    const cmd = d.slice(start, start + length);
    let sent;
    try {
      sent = post(header(cmd, false) + ',' + d.slice(start + length) + ']');
    } catch (err) {
      fail(id, String((err && err.message) || err));
      return;
    }
    answered(sent, id, cmd);
  }

  function answered(sent, id, cmd) {
    sent.then(
      (text) => {
        if (typeof text !== 'string') return fail(id, 'malformed reply');
        reply(id, text);
        if (cmd === 'plugin:event|listen' && 'ok' in envelope(text)) pull();
      },
      (err) => fail(id, String((err && err.message) || err)),
    );
  }

  const none = [];
  document.addEventListener(CALL, (e) => {
    const taken = texts.length ? texts : none;
    if (texts.length) texts = [];
    let d;
    try {
      d = e.detail;
    } catch {
      return;
    }
    if (typeof d === 'string') return textCall(e, d);
    if (d === null || typeof d !== 'object' || !Number.isSafeInteger(d.id)) return;
    // Tells the page API that the call is taken and will be answered.
    e.preventDefault();
    if (typeof d.cmd !== 'string') {
      fail(d.id, 'the command name must be a string');
      return;
    }
    if (!restoreTexts(d, taken)) {
      fail(d.id, 'malformed command call');
      return;
    }
    // Bytes are an ArrayBuffer, whether the page passed one or a view of one.
    const bytes = d.args instanceof ArrayBuffer;
    let sent;
    try {
      const args = bytes ? binaryString(d.args) : d.args === undefined ? null : d.args;
      const message = callMessage(d.cmd, args, bytes);
      if (message.refused) {
        fail(d.id, message.refused);
        return;
      }
      sent = post(message);
    } catch (err) {
      fail(d.id, String((err && err.message) || err));
      return;
    }
    answered(sent, d.id, d.cmd);
  });

  addEventListener('pagehide', (e) => {
    // A document kept for going back may return; it keeps its listeners until then.
    if (!e.persisted) post(stringify([KIND.bye, doc]));
  });
})();
