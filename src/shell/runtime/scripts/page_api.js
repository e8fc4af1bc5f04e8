// The page API global, run in the page's own script world at the start of every document, in
// every frame. Calls travel as DOM events to the runtime's private script world, which alone can
// reach the native side and which adds the document's own address; nothing here is trusted.
(() => {
  'use strict';
  const CALL = '__desktop_shell_call';
  const REPLY = '__desktop_shell_reply';
  const EVENT = '__desktop_shell_event';
  // Captured before any page script runs, so a page that replaces them later breaks nothing here.
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const Prom = Promise;
  const clone = structuredClone;
  const isView = ArrayBuffer.isView;
  const bufferSlice = ArrayBuffer.prototype.slice;
  const isBuffer = (v) => Object.prototype.toString.call(v) === '[object ArrayBuffer]';
  const reportError = (err) => setTimeout(() => { throw err; });
  const TEXT = '__desktop_shell_text';
  const keysOf = Object.keys;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const protoOf = Object.getPrototypeOf;
  const plainProto = Object.prototype;
  const LONG_TEXT = 65536;

  // A string crosses to the private world as it is, while a record is copied whole on its way
  // there (out of this world and into that one). So the long texts of a plain record travel as
  // events of their own just before the call, and the call names the keys they belong to.
  // Returns the record without them and their keys, or null when there is none.
  function separateTexts(args) {
    if (args === null || typeof args !== 'object' || protoOf(args) !== plainProto) return null;
    const keys = keysOf(args);
    let long = null;
    for (const key of keys) {
      const d = describe(args, key);
      if (d && typeof d.value === 'string' && d.value.length > LONG_TEXT) (long ||= []).push(key);
    }
    if (!long) return null;
    const rest = {};
    for (const key of keys) {
      const value = long.includes(key) ? null : args[key];
      define(rest, key, { value, enumerable: true, writable: true, configurable: true });
    }
    for (const key of long) dispatch.call(doc, new Custom(TEXT, { detail: args[key] }));
    return { rest, long };
  }

  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  addListener.call(doc, REPLY, (e) => {
    const d = e.detail;
    if (d === null || typeof d !== 'object') return;
    const call = pending.get(d.id);
    if (!call) return;
    pending.delete(d.id);
    if (Object.prototype.hasOwnProperty.call(d, 'ok')) call.resolve(d.ok);
    else call.reject(typeof d.err === 'string' ? d.err : 'malformed reply');
  });

  addListener.call(doc, EVENT, (e) => {
    const list = e.detail;
    if (!Array.isArray(list)) return;
    for (const ev of list) {
      const forEvent = ev && handlers.get(ev.event);
      if (!forEvent) continue;
      for (const [id, handler] of [...forEvent]) {
        try {
          handler({ event: ev.event, id, payload: ev.payload });
        } catch (err) {
          reportError(err);
        }
      }
    }
  });

  function invoke(cmd, args = {}) {
    return new Prom((resolve, reject) => {
      if (typeof cmd !== 'string') {
        reject('the command name must be a string');
        return;
      }
      let bytes = false;
      let payload = args;
      let texts;
      try {
        if (isBuffer(args)) {
          bytes = true;
        } else if (isView(args)) {
          payload = bufferSlice.call(args.buffer, args.byteOffset, args.byteOffset + args.byteLength);
          bytes = true;
        } else {
          const separated = separateTexts(args);
          if (separated) ({ rest: payload, long: texts } = separated);
        }
      } catch (err) {
        reject(String((err && err.message) || err));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      // The record crosses to the private world as a structured clone when that world reads it,
      // and the world takes the call by cancelling the event. A record that cannot be cloned
      // (functions, symbols) leaves the event untaken; cloning it here gives the reason, so the
      // promise is rejected with a message instead of left unsettled.
      const call = new Custom(CALL, { detail: { id, cmd, args: payload, bytes, texts }, cancelable: true });
      if (!dispatch.call(doc, call)) return;
      pending.delete(id);
      try {
        clone(args);
        reject('the call could not be sent');
      } catch (err) {
        reject(String((err && err.message) || err));
      }
    });
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'the event handler must be a function';
    const id = nextId++;
    let forEvent = handlers.get(event);
    if (!forEvent) handlers.set(event, (forEvent = new Map()));
    forEvent.set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (err) {
      forEvent.delete(id);
      throw err;
    }
    return () => {
      if (!forEvent.delete(id)) return Prom.resolve(null);
      return invoke('plugin:event|unlisten', { event, eventId: id });
    };
  }

  const api = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
  });
  window.__DESKTOP_SHELL__ = api;
})();
