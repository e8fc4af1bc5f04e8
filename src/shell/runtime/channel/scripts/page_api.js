// The page API global, run in the page's own script world at the start of every document, in
// every frame. Calls travel as DOM events to the runtime's private script world, which alone can
// reach the native side and which adds the document's own address; nothing here is trusted.
//
// Pages load libraries that patch built-ins (polyfills, zone-style wrappers, test spies), so
// after installation nothing here looks anything up on a shared object: every built-in is taken
// now, before any page script runs, and called through bound functions; private tables are
// objects without a prototype; no promise of the page's world is chained with `then` and no
// iteration protocol runs. What a call answers therefore does not depend on what the page has
// replaced since.
(() => {
  'use strict';
  const CALL = '@CHANNEL_CALL_EVENT@';
  const REPLY = '@CHANNEL_REPLY_EVENT@';
  const EVENT = '@CHANNEL_EVENT_EVENT@';
  const TEXT = '@CHANNEL_TEXT_EVENT@';

  // `uncurry(f)(self, ...args)` is `f.call(self, ...args)` without looking up `call` later.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (proto, key) => uncurry(Reflect.getOwnPropertyDescriptor(proto, key).get);
  const TypedArray = Reflect.getPrototypeOf(Uint8Array);

  const doc = document;
  const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  const addListener = uncurry(EventTarget.prototype.addEventListener);
  const detailOf = getter(CustomEvent.prototype, 'detail');
  const Custom = CustomEvent;
  const Prom = Promise;
  const Str = String;
  const clone = structuredClone;
  const hasOwn = Object.hasOwn;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const finite = Number.isFinite;
  const wellFormed = String.prototype.isWellFormed ? uncurry(String.prototype.isWellFormed) : null;
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const keysOf = Object.keys;
  const describe = Reflect.getOwnPropertyDescriptor;
  const define = Reflect.defineProperty;
  const protoOf = Reflect.getPrototypeOf;
  const plainProto = Object.prototype;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const bufferSlice = uncurry(ArrayBuffer.prototype.slice);
  // Yields undefined, without throwing, for anything but a typed array.
  const typedArrayTag = getter(TypedArray.prototype, Symbol.toStringTag);
  const typedArrayBuffer = getter(TypedArray.prototype, 'buffer');
  const typedArrayOffset = getter(TypedArray.prototype, 'byteOffset');
  const typedArrayLength = getter(TypedArray.prototype, 'byteLength');
  const viewBuffer = getter(DataView.prototype, 'buffer');
  const viewOffset = getter(DataView.prototype, 'byteOffset');
  const viewLength = getter(DataView.prototype, 'byteLength');
  const domExceptionMessage = getter(DOMException.prototype, 'message');
  const documentWindow = getter(Document.prototype, 'defaultView');
  const GONE = 'the document that made this call has gone';
  const report = self.reportError;
  const apply = Reflect.apply;
  const encoder = new TextEncoder();
  const encode = uncurry(TextEncoder.prototype.encode);
  const U8 = Uint8Array;
  const subarray = uncurry(TypedArray.prototype.subarray);
  const fromBase64 = U8.prototype.setFromBase64 ? uncurry(U8.prototype.setFromBase64) : null;
  const strictBase64 = { __proto__: null, lastChunkHandling: 'strict' };
  const endsWith = uncurry(String.prototype.endsWith);

  // The runtime's web-process extension, where it is loaded, leaves one function on the global
  // for this script: taken now, before any page script runs, and removed.
  const POST = '@CHANNEL_POST@';
  const native = typeof self[POST] === 'function' ? self[POST] : null;
  Reflect.deleteProperty(self, POST);

  // The bytes that a typed array or DataView shows, as an ArrayBuffer of their own.
  const viewBytes = (view) => {
    const typed = typedArrayTag(view) !== undefined;
    const offset = typed ? typedArrayOffset(view) : viewOffset(view);
    const length = typed ? typedArrayLength(view) : viewLength(view);
    return bufferSlice(typed ? typedArrayBuffer(view) : viewBuffer(view), offset, offset + length);
  };

  // The clone refuses functions and symbols with a DOMException; anything else thrown while
  // cloning is the page's own value (from one of its getters) and is described as before.
  const describeError = (err) => {
    try {
      return domExceptionMessage(err);
    } catch {
      return Str((err && err.message) || err);
    }
  };

  // Calls in flight and listeners, keyed by id; without a prototype, so no lookup leaves them.
  const pending = { __proto__: null };
  const handlers = { __proto__: null };
  let nextId = 1;

  // A string crosses to the private world as it is, while a record is copied whole on its way
  // there (out of this world and into that one). So the long texts of a plain record travel as
  // events of their own just before the call, and the call names the keys they belong to.
  // Returns the record without them and their keys, or null when there is none.
  const LONG_TEXT = 65536;
  const separateTexts = (args) => {
    if (args === null || typeof args !== 'object' || protoOf(args) !== plainProto) return null;
    const keys = keysOf(args);
    const count = keys.length;
    const long = [];
    const isLong = { __proto__: null };
    for (let i = 0; i < count; i++) {
      const d = describe(args, keys[i]);
      if (d && typeof d.value === 'string' && d.value.length > LONG_TEXT) {
        long[long.length] = keys[i];
        isLong[keys[i]] = true;
      }
    }
    if (!long.length) return null;
    const rest = {};
    for (let i = 0; i < count; i++) {
      const key = keys[i];
      const value = isLong[key] ? null : args[key];
      define(rest, key, { __proto__: null, value, enumerable: true, writable: true, configurable: true });
    }
    for (let i = 0; i < long.length; i++) {
      dispatch(doc, new Custom(TEXT, { __proto__: null, detail: args[long[i]] }));
    }
    return { rest, long };
  };

  const SHORT_TEXT = 4096;

  // The bytes that `text` spells when it is canonical base64 (padded, without blanks or stray
  // bits, as btoa writes it), so that writing them in base64 again gives the same text; else
  // null. The strict decoder refuses stray bits and missing padding but skips blanks, which
  // leave fewer bytes than the text's length allows.
  const canonicalBase64 = (text) => {
    if (fromBase64 === null || text.length % 4 !== 0) return null;
    const pad = endsWith(text, '==') ? 2 : endsWith(text, '=') ? 1 : 0;
    const bytes = new U8((text.length / 4) * 3);
    let result;
    try {
      result = fromBase64(bytes, text, strictBase64);
    } catch {
      return null;
    }
    if (result.read !== text.length || result.written !== bytes.length - pad) return null;
    return pad ? subarray(bytes, 0, bytes.length - pad) : bytes;
  };

  // A record of a few plain values crosses faster as text than as a value (which is copied out
  // of this world and into the private one). Its JSON text, written here from its own data
  // properties only, so that no toJSON or getter of the page takes part; null for any other
  // record: one with a value that JSON would change or that is not a string, a finite number, a
  // boolean or null, with a long text, or with a lone surrogate (which JSON writes as an escape
  // that the native side refuses). With `long`, a list, longer texts go there instead, as key,
  // bytes and whether the bytes are what the text spells in base64, and the record's text holds
  // null in their place: the extension carries them beside the record.
  const recordText = (args, long) => {
    if (args === null || typeof args !== 'object' || protoOf(args) !== plainProto || !wellFormed) {
      return null;
    }
    const keys = keysOf(args);
    const count = keys.length;
    let text = '{';
    for (let i = 0; i < count; i++) {
      const key = keys[i];
      const d = describe(args, key);
      if (!d || !hasOwn(d, 'value') || !wellFormed(key)) return null;
      const value = d.value;
      switch (typeof value) {
        case 'string':
          if (value.length > SHORT_TEXT && long) {
            long[long.length] = key;
            const decoded = canonicalBase64(value);
            long[long.length] = decoded === null ? encode(encoder, value) : decoded;
            long[long.length] = decoded !== null;
            text += (text.length > 1 ? ',' : '') + stringify(key) + ':null';
            continue;
          }
          if (value.length > SHORT_TEXT || !wellFormed(value)) return null;
          break;
        case 'number':
          if (!finite(value) || (value === 0 && 1 / value < 0)) return null;
          break;
        case 'boolean':
          break;
        case 'undefined':
          continue;
        default:
          if (value !== null) return null;
      }
      text += (text.length > 1 ? ',' : '') + stringify(key) + ':' + stringify(value);
    }
    return text + '}';
  };

  // Settles a call by its answer's JSON text, which keeps the order of object keys.
  const settle = (text, ok, fail) => {
    let answer;
    try {
      answer = parse(text);
    } catch {
      return fail("the command's answer is not valid JSON");
    }
    if (answer === null || typeof answer !== 'object') return fail('malformed reply');
    if (hasOwn(answer, 'ok')) ok(answer.ok);
    else fail(hasOwn(answer, 'err') && typeof answer.err === 'string' ? answer.err : 'malformed reply');
  };

  // A call of a plain record through the extension: no crossing to the private world and back.
  // The private world starts pulling events once a listen is answered, so a listen goes there.
  // Returns false when the call must take the private world's road.
  const sendDirect = (cmd, args, ok, fail) => {
    if (native === null || cmd === 'plugin:event|listen') return false;
    const call = [(text) => settle(text, ok, fail), cmd, null];
    let long = [];
    try {
      const text = recordText(args, long);
      if (text === null) return false;
      call[2] = text;
      for (let i = 0; i < long.length; i++) call[3 + i] = long[i];
      long = null;
      // The extension declines a document where the private world has not started, which the
      // event road then answers.
      if (apply(native, undefined, call) === false) return false;
    } catch (err) {
      if (long !== null) return false;
      fail(describeError(err));
    }
    return true;
  };

  // Why the private world did not take a call, which leaves nothing sent. A document that its
  // frame no longer shows has no window (a frame above kept this API after the frame navigated);
  // in a document it does show, a record that cannot be cloned (a function, a symbol) gets the
  // clone's reason, and otherwise the world has not started in this document (one written into
  // a blank frame, say): nothing can say who calls, and the access policy refuses a caller that
  // cannot be placed.
  const untaken = (cmd, args) => {
    if (documentWindow(doc) === null) return GONE;
    try {
      clone(args);
    } catch (err) {
      return describeError(err);
    }
    return 'Command ' + cmd + ' not allowed by ACL';
  };

  // Sends one call; exactly one of `ok` and `fail` runs when the answer comes.
  const send = (cmd, args, ok, fail) => {
    if (typeof cmd !== 'string') return fail('the command name must be a string');
    if (sendDirect(cmd, args, ok, fail)) return;
    let payload = args;
    let texts;
    let text = null;
    try {
      // An ArrayBuffer goes as it is (the private world knows one by its clone, which spares
      // every other call the exception of a brand check here); a view goes as its own bytes.
      if (isView(args)) {
        payload = viewBytes(args);
      } else if ((text = recordText(args)) === null) {
        const separated = separateTexts(args);
        if (separated) {
          payload = separated.rest;
          texts = separated.long;
        }
      }
    } catch (err) {
      return fail(describeError(err));
    }
    const id = nextId++;
    pending[id] = { __proto__: null, ok, fail };
    // The record crosses to the private world as a structured clone when that world reads it,
    // and the world takes the call by cancelling the event. A record that cannot be cloned
    // (functions, symbols) leaves the event untaken; cloning it here gives the reason, so the
    // call fails with a message instead of staying unsettled.
    // A call as text: "<id>,<length of the command name>,<command name><record's JSON text>".
    const detail =
      text !== null
        ? id + ',' + cmd.length + ',' + cmd + text
        : texts
          ? { id, cmd, args: payload, texts }
          : { id, cmd, args: payload };
    const call = new Custom(CALL, { __proto__: null, detail, cancelable: true });
    if (!dispatch(doc, call)) return;
    delete pending[id];
    fail(untaken(cmd, args));
  };

  // A reply is one string, "<id>,<answer's JSON text>"; the text keeps the order of object keys.
  addListener(doc, REPLY, (e) => {
    const d = detailOf(e);
    if (typeof d !== 'string') return;
    const comma = indexOf(d, ',');
    if (comma < 1) return;
    const id = +slice(d, 0, comma);
    const call = pending[id];
    if (!call) return;
    delete pending[id];
    settle(slice(d, comma + 1), call.ok, call.fail);
  });

  addListener(doc, EVENT, (e) => {
    const list = detailOf(e);
    if (!isArray(list)) return;
    const count = list.length;
    for (let i = 0; i < count; i++) {
      const ev = list[i];
      if (ev === null || typeof ev !== 'object' || !hasOwn(ev, 'event')) continue;
      const name = ev.event;
      const forEvent = typeof name === 'string' ? handlers[name] : undefined;
      if (!forEvent) continue;
      // The listeners of this moment: one that a handler adds or removes counts from the next
      // event on. Integer keys enumerate in ascending order, which is the order of listening.
      const ids = { __proto__: null };
      let n = 0;
      for (const id in forEvent) ids[n++] = id;
      const payload = hasOwn(ev, 'payload') ? ev.payload : undefined;
      for (let k = 0; k < n; k++) {
        const id = +ids[k];
        const handler = forEvent[id];
        if (!handler) continue;
        try {
          handler({ event: name, id, payload });
        } catch (err) {
          report(err);
        }
      }
    }
  });

  function invoke(cmd, args = {}) {
    return new Prom((resolve, reject) => send(cmd, args, resolve, reject));
  }

  function listen(event, handler) {
    return new Prom((resolve, reject) => {
      if (typeof handler !== 'function') return reject('the event handler must be a function');
      const id = nextId++;
      // A name that is not a string is refused by the native side; it gets no table entry.
      let forEvent;
      if (typeof event === 'string') {
        forEvent = handlers[event];
        if (!forEvent) handlers[event] = forEvent = { __proto__: null };
        forEvent[id] = handler;
      }
      const forget = () => {
        if (!forEvent || !forEvent[id]) return false;
        delete forEvent[id];
        return true;
      };
      const unlisten = () =>
        new Prom((done, failed) => {
          if (!forget()) return done(null);
          send('plugin:event|unlisten', { event, eventId: id }, done, failed);
        });
      send(
        'plugin:event|listen',
        { event, handler: id },
        () => resolve(unlisten),
        (err) => {
          forget();
          reject(err);
        },
      );
    });
  }

  const api = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
  });
  window.__DESKTOP_SHELL__ = api;
})();
