// The runtime's side of command calls, run in the private script world "shell-channel" of every
// frame. Only this world can post to the native handler. Each message carries this frame's own
// address and origin and the origins of the frames above it, which page script cannot alter, so
// the native side judges every frame by its own document and by the documents that frame it.
(() => {
  'use strict';
  const CALL = '__desktop_shell_call';
  const REPLY = '__desktop_shell_reply';
  const EVENT = '__desktop_shell_event';
  const handler = window.webkit.messageHandlers.shell;
  const post = (message) => handler.postMessage(message);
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

  // JSON has no BigInt, and one reaches the native side as undefined. A BigInt argument is named
  // in the message, so that it gets the wrong-type error of its key; one further inside a value
  // would be lost without a word, so such a call is refused here. Returns the error or null.
  function findBigInts(args, named) {
    if (args === null || typeof args !== 'object' || Array.isArray(args)) return null;
    const seen = new Set();
    for (const key of Object.keys(args)) {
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
        if (Array.isArray(v)) for (let i = 0; i < v.length; i++) consider(v[i]);
        else for (const inner of Object.keys(v)) consider(v[inner]);
      }
    }
    return null;
  }

  const reply = (id, answer) =>
    document.dispatchEvent(new CustomEvent(REPLY, { detail: { id, ...answer } }));

  let pulling = false;
  function pull() {
    if (pulling) return;
    pulling = true;
    post({ kind: 'pull', doc }).then(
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

  document.addEventListener(CALL, (e) => {
    const d = e.detail;
    if (d === null || typeof d !== 'object' || !Number.isSafeInteger(d.id)) return;
    if (typeof d.cmd !== 'string') {
      reply(d.id, { err: 'the command name must be a string' });
      return;
    }
    const bytes = d.bytes === true && d.args instanceof ArrayBuffer;
    const bigints = [];
    const refused = bytes ? null : findBigInts(d.args, bigints);
    if (refused) {
      reply(d.id, { err: refused });
      return;
    }
    const message = {
      kind: 'call',
      doc,
      cmd: d.cmd,
      args: bytes ? binaryString(d.args) : d.args === undefined ? null : d.args,
      bytes,
      bigints,
      url: location.href,
      origin: self.origin,
      ancestors: location.ancestorOrigins ? Array.from(location.ancestorOrigins) : [],
    };
    let sent;
    try {
      sent = post(message);
    } catch (err) {
      reply(d.id, { err: String((err && err.message) || err) });
      return;
    }
    sent.then(
      (text) => {
        const answer = envelope(text);
        reply(d.id, answer);
        if (d.cmd === 'plugin:event|listen' && 'ok' in answer) pull();
      },
      (err) => reply(d.id, { err: String((err && err.message) || err) }),
    );
  });

  addEventListener('pagehide', (e) => {
    // A document kept for going back may return; it keeps its listeners until then.
    if (!e.persisted) post({ kind: 'bye', doc });
  });
})();
