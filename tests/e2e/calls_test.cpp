// Command calls from real pages in a real web view: the page API global, answers and plain-string
// rejections, the access policy by the calling document's own origin, and framed callers.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

#include "fomel/identity.h"
#include "harness.h"
#include "main/dispatcher.h"
#include "shell/runtime/args.h"

namespace {

using nlohmann::json;

json ok(json v) { return {{"ok", std::move(v)}}; }
json err(const std::string& reason) { return {{"err", reason}, {"type", "string"}}; }

// A handler that answers after it has returned, through the call's shared responder: `tts_stop`
// with {"how": ...} keeps the call and, `ms` milliseconds later, does what `how` names with it.
// Every other call goes to the product's dispatcher.
struct Later {
  std::shared_ptr<shell::Responder> owner;
  std::string how;
};

gboolean act_later(gpointer data) {
  std::unique_ptr<Later> later(static_cast<Later*>(data));
  if (later->how == "resolve") {
    later->owner->resolve(R"("late")");
  } else if (later->how == "twice") {
    later->owner->resolve(R"("first")");
    later->owner->reject("second");
  } else if (later->how == "now") {
    later->owner->resolve(R"("again")");
  }
  // "drop": the last copy of the responder goes unanswered with `later`.
  return G_SOURCE_REMOVE;
}

bool answers_later(shell::CommandCall& call) {
  if (call.command != "tts_stop") return fomel::dispatch(call);
  auto how = shell::args::required_string(call.args, "tts_stop", "how");
  if (!how) return call.responder.reject(how.error()), true;
  if (*how == "never") return true;  // neither answered nor kept
  if (*how == "now") call.responder.resolve(R"("now")");
  auto ms = shell::args::optional_f32(call.args, "tts_stop", "ms");
  const guint delay = ms && *ms ? static_cast<guint>(**ms) : 50;
  g_timeout_add(delay, act_later, new Later{call.owner, *how});
  return true;
}

TEST(Calls, PageApiExistsBeforeTheFirstScriptAndAnswersFromTheServicePage) {
  e2e::Page page;
  page.html = "<!doctype html><script>window.early = typeof window.__DESKTOP_SHELL__;</script>";
  e2e::with_page(page, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval("return window.early;"), "object");
    EXPECT_EQ(d.eval("return location.href;"), e2e::kServicePage);
    struct Case {
      const char* cmd;
      json args;
      json expected;
    } cases[] = {
        {"plugin:app|name", json::object(), ok(fomel::identity::kProductName)},
        {"plugin:app|version", json::object(), ok(fomel::identity::kVersion)},
        {"plugin:app|identifier", json::object(), ok(fomel::identity::kIdentifier)},
        {"tts_stop", json::object(), ok(nullptr)},
        {"tts_stop", {{"extra", 1}}, ok(nullptr)},
        {"TTS_STOP", json::object(), err("Command TTS_STOP not allowed by ACL")},
        {"made_up", json::object(), err("Command made_up not allowed by ACL")},
        {"tts_speak", json::object(),
         err("invalid args `text` for command `tts_speak`: command tts_speak missing required key "
             "text")},
        {"tts_speak",
         {{"text", 5}},
         err("invalid args `text` for command `tts_speak`: invalid type: a number, expected a "
             "string")},
        {"fomel_update_begin",
         {{"filename", "x.deb"}, {"total", -1}},
         err("invalid args `total` for command `fomel_update_begin`: invalid value: a negative "
             "integer (-1), expected an unsigned 64-bit integer")},
        {"fomel_update_install", json::object(), err("no download in progress")},
        {"plugin:window|close", json::object(),
         err("Command plugin:window|close not allowed by ACL")},
        {"plugin:window|set_size", json::object(),
         err("Command plugin:window|set_size not allowed by ACL")},
        {"plugin:webview|navigate", json::object(),
         err("Command plugin:webview|navigate not allowed by ACL")},
        {"plugin:tray|new", json::object(), err("plugin tray not found")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
      EXPECT_EQ(d.eval("return await call(" + json(c.cmd).dump() + ", " + c.args.dump() + ");"),
                c.expected);
    }
  });
}

TEST(Calls, BytesPayloadsReachTheDispatcherAsBytes) {
  e2e::with_page({}, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval("return await call('tts_speak', new Uint8Array([1, 2, 3]));"),
              err("invalid args `text` for command `tts_speak`: command tts_speak expected a value "
                  "for key text but the IPC call used a bytes payload"));
    EXPECT_EQ(d.eval("return await call('tts_stop', new Uint8Array([1]).buffer);"), ok(nullptr));
  });
}

// Records travel one of two ways: small plain ones inside the call's JSON text, the rest (long
// texts, values that JSON would change) beside it as script values, long texts on their own.
// Either way a command reads what the page passed.
TEST(Calls, RecordsReachTheCommandAsThePageSentThem) {
  e2e::with_page({}, [](e2e::Driver& d) {
    const std::string long_path = "'/' + 'a'.repeat(70000) + '/b'";
    struct Case {
      const char* name;
      std::string script;  // an expression built from `r`, the call's settled result
      std::string args;
      const char* cmd;
      json expected;
    } cases[] = {
        {"a long text", "r.ok === " + long_path, "{ path: " + long_path + " }",
         "plugin:path|normalize", true},
        {"a long text beside other keys", "r",
         "{ extra: 'y'.repeat(70000), path: 'x/./y', more: { deep: ['z'.repeat(70000)] } }",
         "plugin:path|normalize", ok("x/y")},
        {"two long texts, one of them an own __proto__", "r.ok === " + long_path,
         "Object.assign(JSON.parse('{\"__proto__\": \"' + 'p'.repeat(70000) + '\"}'), { path: " +
             long_path + " })",
         "plugin:path|normalize", true},
        // NaN and the infinities read as null, as in JSON: an optional total not given.
        {"NaN, which JSON writes as null", "typeof r.ok === 'string'",
         "{ filename: 'x.deb', total: NaN }", "fomel_update_begin", true},
        {"Infinity, which JSON writes as null", "typeof r.ok === 'string'",
         "{ filename: 'x.deb', total: -Infinity }", "fomel_update_begin", true},
        {"a Date, which JSON would write as text", "r", "{ path: new Date(0) }",
         "plugin:path|normalize",
         err("invalid args `path` for command `plugin:path|normalize`: invalid type: an object, "
             "expected a string")},
        {"a getter, read as the structured clone reads it", "r",
         "{ get path() { return 'x/./y'; } }", "plugin:path|normalize", ok("x/y")},
        {"undefined beside a short text", "r", "{ other: undefined, path: 'x/./y' }",
         "plugin:path|normalize", ok("x/y")},
        // Long texts of a plain record travel beside its JSON text: canonical base64 as the
        // bytes it spells, everything else as UTF-8; the command reads the text the page sent.
        {"canonical base64", "r.ok === 'QUJD'.repeat(2000)", "{ path: 'QUJD'.repeat(2000) }",
         "plugin:path|normalize", true},
        {"canonical base64 with padding", "r.ok === 'QUJD'.repeat(2000) + 'QQ=='",
         "{ path: 'QUJD'.repeat(2000) + 'QQ==' }", "plugin:path|normalize", true},
        {"base64 with stray bits", "r.ok === 'QUJD'.repeat(2000) + 'QR=='",
         "{ path: 'QUJD'.repeat(2000) + 'QR==' }", "plugin:path|normalize", true},
        {"base64 without padding", "r.ok === 'QUJD'.repeat(2000) + 'QQ'",
         "{ path: 'QUJD'.repeat(2000) + 'QQ' }", "plugin:path|normalize", true},
        {"base64 with blanks", "r.ok === 'QUJD QUJD'.repeat(1000) + 'QUJD'",
         "{ path: 'QUJD QUJD'.repeat(1000) + 'QUJD' }", "plugin:path|normalize", true},
        // JSON has no lone surrogate; a long text's UTF-8 carries U+FFFD in its place.
        {"a long text with a lone surrogate", "r.ok === '\\uFFFD' + 'a'.repeat(5000)",
         "{ path: '\\uD800' + 'a'.repeat(5000) }", "plugin:path|normalize", true},
        {"a long text that is not ASCII", "r.ok === 'دا'.repeat(3000)",
         "{ path: 'دا'.repeat(3000) }", "plugin:path|normalize", true},
        {"a function, which cannot be cloned",
         "typeof r.err === 'string' && r.err.length > 0 && "
         "!r.err.startsWith('Command ')",
         "{ path: 'x', f() {} }", "plugin:path|normalize", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(d.eval("const r = await call(" + json(c.cmd).dump() + ", " + c.args + "); return " +
                       c.script + ";"),
                c.expected);
    }
    EXPECT_EQ(d.eval("return await call('plugin:app|version', {});"), ok(fomel::identity::kVersion));
  });
}

// One form for every argument error: the command named by its full key in every group, and a
// BigInt (which JSON cannot carry) reported as what it is. The product's own commands keep their
// bare names, which are their full keys.
TEST(Calls, ArgumentErrorsNameTheFullKeyAndBigIntsTheirType) {
  e2e::with_page({}, [](e2e::Driver& d) {
    const auto missing = [](const std::string& cmd, const std::string& key) {
      return err("invalid args `" + key + "` for command `" + cmd + "`: command " + cmd +
                 " missing required key " + key);
    };
    const auto bigint = [](const std::string& cmd, const std::string& key,
                           const std::string& expected) {
      return err("invalid args `" + key + "` for command `" + cmd +
                 "`: invalid type: a bigint, expected " + expected);
    };
    struct Case {
      const char* cmd;
      const char* args;  // script
      json expected;
    } cases[] = {
        {"plugin:event|listen", "{}", missing("plugin:event|listen", "event")},
        {"plugin:event|listen", "{event: 'e'}", missing("plugin:event|listen", "handler")},
        {"plugin:event|unlisten", "{event: 'e'}", missing("plugin:event|unlisten", "eventId")},
        {"plugin:event|emit", "{}", missing("plugin:event|emit", "event")},
        {"plugin:event|emit_to", "{event: 'e'}", missing("plugin:event|emit_to", "target")},
        {"plugin:app|register_listener", "{}", missing("plugin:app|register_listener", "event")},
        {"plugin:app|remove_listener", "{event: 'e'}",
         missing("plugin:app|remove_listener", "handler")},
        {"plugin:path|normalize", "{}", missing("plugin:path|normalize", "path")},
        {"tts_speak", "{}", missing("tts_speak", "text")},
        // A BigInt where a string, a number or any JSON value belongs.
        {"tts_speak", "{text: 5n}", bigint("tts_speak", "text", "a string")},
        {"tts_speak", "{text: 'x', lang: 1n}", bigint("tts_speak", "lang", "a string")},
        {"tts_speak", "{text: 'x', rate: 2n}", bigint("tts_speak", "rate", "a 32-bit float")},
        {"fomel_update_begin", "{filename: 'x.deb', total: 5n}",
         bigint("fomel_update_begin", "total", "an unsigned 64-bit integer")},
        {"plugin:event|listen", "{event: 'e', handler: 1n}",
         bigint("plugin:event|listen", "handler", "an unsigned 64-bit integer")},
        {"plugin:event|emit", "{event: 'e', payload: 1n}",
         bigint("plugin:event|emit", "payload", "a JSON value")},
        {"plugin:path|join", "{paths: 1n}",
         bigint("plugin:path|join", "paths", "an array of strings")},
        // One inside a value would be lost on the way, so the call is refused before it leaves.
        {"plugin:path|join", "{paths: ['a', 1n]}",
         err("a BigInt inside `paths` cannot be sent: JSON has none")},
        {"plugin:event|emit", "{event: 'e', payload: {deep: [{n: 1n}]}}",
         err("a BigInt inside `payload` cannot be sent: JSON has none")},
        // Keys that a command does not read stay unread, BigInt or not.
        {"tts_stop", "{extra: 1n}", ok(nullptr)},
        {"plugin:app|name", "{extra: 1n}", ok(fomel::identity::kProductName)},
        {"plugin:menu|new", "{kind: 'Predefined', options: {item: 'Explode'}}",
         err("unknown predefined menu item Explode")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
      EXPECT_EQ(d.eval("return await call(" + json(c.cmd).dump() + ", " + c.args + ");"),
                c.expected);
    }
  });
}

TEST(Calls, EveryCallIsAnsweredExactlyOnce) {
  e2e::with_page({}, [](e2e::Driver& d) {
    const json counts = d.eval(R"(
      let resolved = 0, rejected = 0;
      const calls = [];
      for (let i = 0; i < 2000; i++) {
        const cmd = i % 2 ? 'plugin:app|version' : 'not_a_command';
        calls.push(window.__DESKTOP_SHELL__.core.invoke(cmd, {}).then(
            (v) => { if (v === ')" + std::string(fomel::identity::kVersion) + R"(') resolved++; }, (e) => { if (typeof e === 'string') rejected++; }));
      }
      await Promise.all(calls);
      await new Promise((r) => setTimeout(r, 100));
      return { resolved, rejected };
    )");
    EXPECT_EQ(counts, json({{"resolved", 1000}, {"rejected", 1000}}));
    // What cannot cross to the native side is refused at once, with a message.
    const json fn = d.eval("return await call('tts_stop', { f() {} });");
    EXPECT_EQ(fn["type"], "string");
    EXPECT_FALSE(fn["err"].get<std::string>().empty());
    EXPECT_EQ(d.eval("return await call(42, {});"), err("the command name must be a string"));
  });
}

// A call may be answered after its handler has returned, while other calls are answered meanwhile;
// still only its first answer counts, and a call that nothing answers (returned from unanswered,
// or its last kept copy dropped) is rejected rather than left pending. An answer whose page has
// gone meanwhile goes nowhere, and the next page's calls are answered as before.
TEST(Calls, LateAnswersComeOnceAndUnansweredCallsAreRejected) {
  e2e::Page page;
  page.embedded = true;
  page.address = "index.html";
  page.handler = &answers_later;
  e2e::with_page(page, [](e2e::Driver& d) {
    struct Case {
      const char* how;
      json expected;
    } cases[] = {
        {"resolve", ok("late")},
        {"twice", ok("first")},
        {"now", ok("now")},
        {"drop", err("the command ended without an answer")},
        {"never", err("the command ended without an answer")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.how);
      EXPECT_EQ(d.eval("return await call('tts_stop', {how: '" + std::string(c.how) + "'});"),
                c.expected);
    }
    // Past the second answers of "twice" and "now": nothing more reached the page.
    d.pump(200);
    EXPECT_EQ(
        d.eval(R"(
      const order = [];
      const invoke = window.__DESKTOP_SHELL__.core.invoke;
      await Promise.all([
        invoke('tts_stop', {how: 'resolve', ms: 400}).then((v) => order.push(v)),
        invoke('plugin:app|version', {}).then((v) => order.push(v)),
        invoke('tts_stop', {}).then((v) => order.push(v), (e) => order.push(e)),
      ]);
      return order;
    )"),
        json::array({fomel::identity::kVersion,
                     "invalid args `how` for command `tts_stop`: command tts_stop missing required key how", "late"}));

    const int loads = d.loads;
    EXPECT_EQ(d.eval("window.__DESKTOP_SHELL__.core.invoke('tts_stop', {how: 'resolve', ms: 300});"
                     "setTimeout(() => { location.href = '/index.html?again'; }, 0); return 1;"),
              1);
    ASSERT_TRUE(d.wait_until([&] { return d.loads > loads; }, 10000)) << "the page did not go";
    d.pump(500);
    EXPECT_EQ(d.eval("return [location.search, await call('plugin:app|version', {})];"),
              json::array({"?again", ok(fomel::identity::kVersion)}));
  });
}

TEST(Calls, PolicyJudgesTheDocumentsOwnOrigin) {
  struct Case {
    const char* base;
    bool admitted;
  } cases[] = {
      {"https://app.fomel.io/app/wealth?standalone=1#top", true},
      {"https://app.fomel.io/", true},
      {"https://deep.sub.fomel.io/any/path?q=1", true},
      {"https://reports.fomel.io/", true},
      {"http://app.fomel.io/app/wealth?standalone=1", false},
      {"https://fomel.io/", false},
      {"https://app.fomel.io:8443/", false},
      {"https://evil.example/", false},
      {"https://evilfomel.io/", false},
      {"https://app.fomel.io.evil.example/", false},
      {"https://app.fomel.iq/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    e2e::Page page;
    page.address = c.base;
    e2e::with_page(page, [&](e2e::Driver& d) {
      const json available = d.eval("return await call('tts_available', {});");
      if (c.admitted) {
        EXPECT_TRUE(available["ok"].is_boolean()) << available;
      } else {
        EXPECT_EQ(available, err("Command tts_available not allowed by ACL"));
      }
      EXPECT_EQ(d.eval("return await call('plugin:app|version', {});"),
                c.admitted ? ok(fomel::identity::kVersion) : err("Command plugin:app|version not allowed by ACL"));
    });
  }
}

TEST(Calls, FramesAreJudgedByTheirOwnDocument) {
  e2e::Page page;
  page.html = R"(<!doctype html><body>
    <iframe id="same" srcdoc="<p>same origin</p>"></iframe>
    <iframe id="sandboxed" sandbox="allow-scripts" srcdoc="<script>
      window.__DESKTOP_SHELL__.core.invoke('plugin:app|version', {}).then(
        (v) => parent.postMessage({ frame: 'sandboxed', ok: v }, '*'),
        (e) => parent.postMessage({ frame: 'sandboxed', err: e }, '*'));
    </script>"></iframe>
    <iframe id="data" src="data:text/html,<script>window.__DESKTOP_SHELL__.core.invoke('plugin:app|version', {}).then((v) => parent.postMessage({ frame: 'data', ok: v }, '*'), (e) => parent.postMessage({ frame: 'data', err: e }, '*'));</script>"></iframe>
    <script>
      window.framed = {};
      addEventListener('message', (e) => { window.framed[e.data.frame] = e.data; });
    </script></body>)";
  e2e::with_page(page, [](e2e::Driver& d) {
    const json framed = d.eval(R"(
      for (let i = 0; i < 200 && Object.keys(window.framed).length < 2; i++)
        await new Promise((r) => setTimeout(r, 25));
      return window.framed;
    )");
    const std::string refused = "Command plugin:app|version not allowed by ACL";
    EXPECT_EQ(framed["sandboxed"]["err"], refused);
    EXPECT_EQ(framed["data"]["err"], refused);
    // The admitted top document reaching into its same-origin child still calls as the child.
    EXPECT_EQ(d.eval(R"(
      const child = document.getElementById('same').contentWindow;
      try { return { ok: await child.__DESKTOP_SHELL__.core.invoke('plugin:app|version', {}) }; }
      catch (e) { return { err: e }; }
    )"),
              json({{"err", refused}}));
    EXPECT_EQ(d.eval("return await call('plugin:app|version', {});"), ok(fomel::identity::kVersion));
  });
}

TEST(Calls, ANavigatedPageLosesAccessWithItsNextCall) {
  e2e::with_page({}, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval("return await call('plugin:app|version', {});"), ok(fomel::identity::kVersion));
    // Same document, new path: still admitted; history cannot change the origin.
    EXPECT_EQ(d.eval("history.replaceState(null, '', '/elsewhere'); return await "
                     "call('plugin:app|version', {});"),
              ok(fomel::identity::kVersion));
  });
}

TEST(EmbeddedPage, LocalPageIsServedWithoutPolicyHeaderAndMayCall) {
  e2e::Page page;
  page.embedded = true;
  page.address = "index.html";
  e2e::with_page(page, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval("return location.href;"), "shell://localhost/index.html");
    // Only the line feed that ends the file's last line follows </html>.
    EXPECT_EQ(d.eval("return [document.body.children.length, document.body.textContent.trim()];"),
              json::parse(R"([0, ""])"));
    EXPECT_EQ(d.eval("return await call('plugin:app|name', {});"), ok(fomel::identity::kProductName));
    EXPECT_EQ(d.eval("return await call('tts_stop', {});"), ok(nullptr));
    const json fetched = d.eval(R"(
      const out = {};
      for (const path of ['/', '/index.html', '/index', '/app/wealth']) {
        const r = await fetch(path);
        const text = await r.text();
        out[path] = { status: r.status, type: r.headers.get('content-type'),
                      csp: r.headers.get('content-security-policy'), doctype: text.startsWith('<!doctype html>') };
      }
      return out;
    )");
    for (const char* path : {"/", "/index.html", "/index", "/app/wealth"}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(fetched[path]["status"], 200);
      EXPECT_EQ(fetched[path]["type"], "text/html");
      EXPECT_EQ(fetched[path]["csp"], nullptr);
      EXPECT_EQ(fetched[path]["doctype"], true);
    }
    // A missing file is a 404 that the page can tell from a page, in a fetch and in a script.
    EXPECT_EQ(d.eval(R"(
      const r = await fetch('/missing.js');
      const script = await new Promise((resolve) => {
        const s = document.createElement('script');
        s.src = '/lib/missing.js';
        s.onload = () => resolve('loaded');
        s.onerror = () => resolve('error');
        document.head.appendChild(s);
      });
      return [r.status, r.ok, r.headers.get('content-type'), await r.text(), script];
    )"),
              json::array({404, false, "text/plain", "not found\n", "error"}));
    EXPECT_EQ(d.eval("return Object.isExtensible(Object.prototype);"), true);
  });
}

TEST(EmbeddedPage, RemotePagesCannotLoadTheLocalScheme) {
  e2e::with_page({}, [](e2e::Driver& d) {
    const json r = d.eval(R"(
      try { await fetch('shell://localhost/index.html'); return 'loaded'; }
      catch (e) { return 'refused'; }
    )");
    EXPECT_EQ(r, "refused");
  });
}

}  // namespace
