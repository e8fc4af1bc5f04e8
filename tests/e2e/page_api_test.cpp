// The page API global against a page that replaces built-ins: each built-in that the API could
// touch on a call's way out and back is replaced, one at a time, by a throwing function, and a
// fixed sequence of calls, listens and unlistens must answer exactly as it does untouched.

#include <gtest/gtest.h>

#include "fomel/identity.h"
#include "harness.h"

namespace {

using nlohmann::json;

// Defines `probe(path)` once per document: replaces the built-in at `path` (none for null), runs
// the sequence, puts the built-in back and returns what the sequence saw. The probe itself uses
// only what it took before anything was replaced, and no `then`, iteration or array method.
constexpr const char* kProbe = R"js(
if (!window.__probe) window.__probe = (() => {
  const P = Promise, later = setTimeout, define = Reflect.defineProperty;
  const own = Reflect.getOwnPropertyDescriptor, protoOf = Reflect.getPrototypeOf;
  const shell = window.__DESKTOP_SHELL__;
  // A handler of the page's own script, whose error the page may see in full.
  const script = document.createElement('script');
  script.textContent = "window.__thrower = () => { throw new Error('probe boom'); };";
  document.head.appendChild(script);
  const holders = {
    window, Function, Reflect, Map, Array, Object, Promise, JSON, ArrayBuffer, DataView,
    EventTarget, CustomEvent, DOMException,
    TypedArray: protoOf(Uint8Array),
    ArrayIterator: protoOf([][Symbol.iterator]()),
  };
  const replace = (path) => {
    // "A.b.c" or "A.b[Symbol.name]"
    const [, at, symbol, name] = /^(.*?)(?:\[Symbol\.(\w+)\]|\.(\w+))$/.exec(path);
    const key = symbol ? Symbol[symbol] : name;
    let holder = holders;
    for (const p of at.split('.')) holder = holder[p];
    const before = own(holder, key);
    if (!before) throw 'no such built-in: ' + path;
    const boom = function () { throw new Error('replaced ' + path); };
    const ok = before.get || before.set
        ? define(holder, key, { get: boom, set: boom, configurable: true })
        : define(holder, key, { value: boom, writable: true, configurable: true });
    if (!ok) throw 'cannot replace ' + path;
    return () => define(holder, key, before);
  };
  // {ok}, {err, type} or {unsettled: true} within 3 s; `f` is called inside, so a synchronous
  // throw is seen too.
  const settle = (f) => new P((done) => {
    later(() => done({ unsettled: true }), 3000);
    (async () => {
      try { done({ ok: await f() }); } catch (e) { done({ err: e, type: typeof e }); }
    })();
  });
  const sleep = (ms) => new P((done) => later(done, ms));
  let got = [], wake = null, errors = [];
  addEventListener('error', (e) => {
    errors[errors.length] = [e.message, e.error && e.error.message];
    if (wake) wake();
  });
  const until = async (test) => {
    for (let i = 0; i < 300 && !test(); i++) {
      await new P((done) => { wake = done; later(done, 10); });
    }
    wake = null;
  };
  const onEvent = (e) => { got[got.length] = { event: e.event, id: typeof e.id, payload: e.payload };
                           if (wake) wake(); };
  const emit = (event, n) =>
    settle(() => shell.core.invoke('plugin:event|emit', { event, payload: { n } }));

  const sequence = async () => {
    const r = {};
    r.name = await settle(() => shell.core.invoke('plugin:app|name'));
    r.argError = await settle(() => shell.core.invoke('plugin:event|emit', {}));
    r.notString = await settle(() => shell.core.invoke(5));
    r.clone = await settle(() => shell.core.invoke('plugin:app|name', { f() {} }));
    const buffer = new ArrayBuffer(4);
    const bytes = new Uint8Array(buffer);
    r.buffer = await settle(() => shell.core.invoke('tts_stop', buffer));
    r.typed = await settle(() => shell.core.invoke('tts_speak', bytes.subarray(1, 3)));
    r.view = await settle(() => shell.core.invoke('tts_speak', new DataView(buffer, 1, 2)));
    r.badHandler = await settle(() => shell.event.listen('probe', 5));
    r.badEvent = await settle(() => shell.event.listen('no spaces', onEvent));

    got = [];
    errors = [];
    const on = await settle(() => shell.event.listen('probe', onEvent));
    const boom = await settle(() => shell.event.listen('probe', window.__thrower));
    const tail = await settle(() => shell.event.listen('probe-tail', onEvent));
    r.listen = [typeof on.ok, typeof boom.ok, typeof tail.ok];
    r.emit = await emit('probe', 1);
    await until(() => got.length >= 1 && errors.length >= 1);
    r.unlisten = on.ok ? await settle(on.ok) : on;
    r.unlistenAgain = on.ok ? await settle(on.ok) : on;
    if (boom.ok) await settle(boom.ok);
    // Events arrive in the order emitted: once the tail's event is here, one for "probe" would
    // have come before it.
    await emit('probe', 2);
    await emit('probe-tail', 3);
    await until(() => got.length >= 2);
    if (tail.ok) await settle(tail.ok);
    await sleep(0);
    r.events = got;
    r.reported = errors;
    return r;
  };

  return async (path) => {
    // The caller of this script chains its promise at once; the built-in goes only after that.
    await sleep(0);
    const restore = path === null ? () => true : replace(path);
    let seen;
    try {
      seen = await sequence();
    } finally {
      if (!restore()) throw 'cannot restore ' + path;
    }
    return seen;
  };
})();
)js";

// Gives the shape in which the probe's settle() reports a fulfilled call, so ok(nullptr) is {"ok":
// null}. The value is taken by copy and then moved into the object, so callers can pass braced
// lists directly.
json ok(json v) { return {{"ok", std::move(v)}}; }
// The type entry matches the typeof that settle() records for a rejection. The API rejects with
// plain strings, so an Error object carrying the same text would report "object" and fail the
// comparison.
json err(const std::string& reason) { return {{"err", reason}, {"type", "string"}}; }

// One run with nothing replaced sets the baseline, a written table checks that baseline, and then
// every listed built-in is replaced in turn and must give the same result. The table matters
// because a sequence that went wrong in the same way each time would still compare equal to
// itself.
TEST(PageApi, ReplacedBuiltInsChangeNoAnswer) {
  e2e::with_page({}, [](e2e::Driver& d) {
    // Each run sends the whole probe source again, but the guard on window.__probe keeps the first
    // definition. All runs therefore have to share one document: a reload between them would drop
    // the functions that the probe took from the page at the start.
    const auto run = [&](const json& path) {
      // dump() turns the path into a script literal: the string Reflect.apply arrives in quotes,
      // and a JSON null arrives as null. The probe takes null to mean that nothing is replaced.
      return d.eval(std::string(kProbe) + "return await window.__probe(" + path.dump() + ");");
    };
    // This has to be the first run. It is the one that defines the probe, which captures Promise,
    // setTimeout and the Reflect functions while they are still the page's originals.
    const json untouched = run(nullptr);
    // Shared by the typed array and the DataView cases. Both send two bytes from the middle of a
    // four-byte buffer, and tts_speak wants a key called text, which a raw byte payload cannot
    // hold. tts_stop accepts the bare buffer and answers null.
    const std::string bytes_error =
        "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
        "text but the IPC call used a bytes payload";
    // Of the three events emitted, n = 1 and n = 3 are expected. The one with n = 2 goes to
    // "probe" after its listeners are removed, and the arrival of n = 3 shows that it was dropped
    // and not merely late. The one reported error is the throwing listener on n = 1, which must
    // not keep the other listener from its event. The reported entry spells out json::array
    // because a braced list holding a single pair of strings would be read as an object.
    const json expected = {
        {"name", ok(fomel::identity::kProductName)},
        {"argError", err("invalid args `event` for command `plugin:event|emit`: command "
                         "plugin:event|emit missing required key event")},
        {"notString", err("the command name must be a string")},
        {"clone", err("The object can not be cloned.")},
        {"buffer", ok(nullptr)},
        {"typed", err(bytes_error)},
        {"view", err(bytes_error)},
        {"badHandler", err("the event handler must be a function")},
        {"badEvent", err("invalid event name")},
        {"listen", {"function", "function", "function"}},
        {"emit", ok(nullptr)},
        {"unlisten", ok(nullptr)},
        {"unlistenAgain", ok(nullptr)},
        {"events",
         {{{"event", "probe"}, {"id", "number"}, {"payload", {{"n", 1}}}},
          {{"event", "probe-tail"}, {"id", "number"}, {"payload", {{"n", 3}}}}}},
        {"reported", json::array({json::array({"Error: probe boom", "probe boom"})})},
    };
    // A fatal check, because comparing dozens of runs with a wrong baseline would tell nothing.
    // The dump prints the whole result with an indent of one, so a differing answer can be found
    // by its key.
    ASSERT_EQ(untouched, expected) << untouched.dump(1);

    // Everything a call could reach after installation: the call and the clone, the private
    // tables, the promise machinery, the event plumbing, the byte views and the error texts.
    const char* const replaced[] = {
        "Function.prototype.call",
        "Function.prototype.apply",
        "Function.prototype.bind",
        "Reflect.apply",
        "Reflect.getOwnPropertyDescriptor",
        "Reflect.getPrototypeOf",
        "Map.prototype.get",
        "Map.prototype.set",
        "Map.prototype.delete",
        "Map.prototype.has",
        "Map.prototype.entries",
        "Map.prototype[Symbol.iterator]",
        "Array.isArray",
        "Array.from",
        "Array.prototype.push",
        "Array.prototype[Symbol.iterator]",
        "ArrayIterator.next",
        "Object.prototype.hasOwnProperty",
        "Object.prototype.toString",
        "Object.hasOwn",
        "Object.freeze",
        "Object.create",
        "Object.keys",
        "Object.defineProperty",
        "Promise.prototype.then",
        "Promise.prototype.catch",
        "Promise.prototype.finally",
        "Promise.prototype.constructor",
        "Promise.resolve",
        "Promise.reject",
        "Promise[Symbol.species]",
        "window.setTimeout",
        "window.reportError",
        "window.queueMicrotask",
        "window.structuredClone",
        "window.CustomEvent",
        "window.String",
        "window.Promise",
        "JSON.parse",
        "JSON.stringify",
        "EventTarget.prototype.dispatchEvent",
        "EventTarget.prototype.addEventListener",
        "EventTarget.prototype.removeEventListener",
        "CustomEvent.prototype.detail",
        "ArrayBuffer.isView",
        "ArrayBuffer.prototype.slice",
        "ArrayBuffer.prototype.byteLength",
        "TypedArray.prototype.buffer",
        "TypedArray.prototype.byteOffset",
        "TypedArray.prototype.byteLength",
        "TypedArray.prototype[Symbol.toStringTag]",
        "DataView.prototype.buffer",
        "DataView.prototype.byteOffset",
        "DataView.prototype.byteLength",
        "DOMException.prototype.message",
    };
    // The runs follow one another in the same page, which works because the probe puts each
    // built-in back in a finally block and throws if that fails. A path that names no built-in
    // also throws before the sequence starts, so a misspelt entry cannot pass as a harmless
    // replacement.
    for (const char* path : replaced) {
      // The two results being compared do not mention the path, so the trace is what tells which
      // replacement caused a failure.
      SCOPED_TRACE(path);
      // Compares the complete result, including events and reported errors. A call that hangs is
      // recorded as unsettled after three seconds and so shows up here as a difference. The check
      // is not fatal, so one run lists every built-in that the API still depends on.
      EXPECT_EQ(run(path), untouched);
    }
  });
}

}  // namespace
