// Hostile pages in a real web view. Each case is refused or answered with a clear error; none
// crashes the shell, hangs a call of a well-behaved page, or gets a call admitted that the access
// policy refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fomel/identity.h"
#include "harness.h"
#include "loopback_server.h"
#include "shell/url/url.h"
#include "tls_service.h"

namespace {

using nlohmann::json;

json ok(json v) { return {{"ok", std::move(v)}}; }

// A stand-in speech client first on the search path for the life of the object: it ends at once
// and writes each run's arguments to `runs`, so floods of speech calls cost no real engine and a
// test can tell whether a call reached it.
class StandInSpeech {
 public:
  StandInSpeech() {
    char dir_template[] = "/tmp/fomel-speech-XXXXXX";
    if (!mkdtemp(dir_template)) return;
    bin_ = dir_template;
    std::ofstream(bin_ / "spd-say") << "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/runs\"\n";
    std::filesystem::permissions(bin_ / "spd-say", std::filesystem::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  ~StandInSpeech() {
    if (bin_.empty()) return;
    setenv("PATH", old_path_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(bin_, ignored);
  }
  StandInSpeech(const StandInSpeech&) = delete;
  StandInSpeech& operator=(const StandInSpeech&) = delete;
  bool ready() const { return !bin_.empty(); }
  std::filesystem::path runs() const { return bin_ / "runs"; }

 private:
  std::filesystem::path bin_;
  std::string old_path_;
};
json err(const std::string& reason) { return {{"err", reason}, {"type", "string"}}; }
json refused(const std::string& cmd) { return err("Command " + cmd + " not allowed by ACL"); }

// An https page cannot embed a plain-http frame, so the cross-origin frame sits in the embedded
// page, which is admitted itself.
// Page script that a framed document runs: two calls, answers posted to the parent.
constexpr const char* kFramedCalls = R"(<!doctype html><script>
  const api = window.__DESKTOP_SHELL__.core;
  const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err, type: typeof err }));
  Promise.all([settle(api.invoke('plugin:app|version', {})), settle(api.invoke('tts_stop', {}))])
    .then(([version, stop]) => parent.postMessage({ version, stop }, '*'));
</script>)";

// Waits for the first message posted to the top document.
constexpr const char* kAwaitMessage = R"(
  const message = await new Promise((resolve) => {
    addEventListener('message', (e) => resolve(e.data), { once: true });
    setTimeout(() => resolve('no message'), 15000);
  });
)";

// A reply event's detail, "<id>,<answer's JSON text>", as one object {id, ok} or {id, err}.
#define READ_REPLY \
  "const readReply = (d) => { const c = d.indexOf(','); " \
  "return { id: +d.slice(0, c), ...JSON.parse(d.slice(c + 1)) }; };"

// A forged call event from page script, skipping the page API, with the fields the private world
// adds claiming the service's own page. Posts the reply, or "no reply", to the parent.
constexpr const char* kForgedCall = "<script>" READ_REPLY R"(
  document.addEventListener('__desktop_shell_reply', (e) => parent.postMessage(readReply(e.detail), '*'));
  document.dispatchEvent(new CustomEvent('__desktop_shell_call', { detail: {
    id: 1, cmd: 'plugin:app|version', args: {}, kind: 'call', doc: 'x',
    url: 'https://app.fomel.io/app/wealth', origin: 'https://app.fomel.io', ancestors: [] } }));
  setTimeout(() => parent.postMessage('no reply', '*'), 3000);
</script>)";

struct Case {
  const char* name;
  e2e::Page page;
  std::string script;  // "FRAME" stands for the loopback server's origin
  json expected;
  bool look_alike = false;  // the script returns {host, answer}; only the answer is compared
};

std::string with_frame(std::string text, const std::string& origin) {
  for (std::size_t at; (at = text.find("FRAME")) != std::string::npos;) {
    text.replace(at, 5, origin);
  }
  return text;
}

e2e::Page page_at(const char* address) {
  e2e::Page page;
  page.address = address;
  return page;
}

e2e::Page embedded() {
  e2e::Page page;
  page.embedded = true;
  page.address = "index.html";
  return page;
}

const std::string kAddFrame = R"(
  const frame = document.createElement('iframe');
  frame.src = 'FRAME/frame';
  document.body.appendChild(frame);
)";

const std::string kVersion = "return await call('plugin:app|version', {});";

TEST(Hostile, FramedForgedAndLookAlikeCallersAreRefused) {
  e2e::LoopbackServer frames("127.0.0.2", kFramedCalls);
  ASSERT_TRUE(frames.listening());
  const json framed_refused = {{"version", refused("plugin:app|version")},
                               {"stop", refused("tts_stop")}};
  const std::string version_refused = refused("plugin:app|version")["err"];
  const json forged_refused = {{"id", 1}, {"err", version_refused}};

  std::vector<Case> cases = {
      {"cross-origin frame of the embedded page", embedded(),
       kAddFrame + kAwaitMessage + "return message;", framed_refused},
      {"sandboxed srcdoc frame forging the private fields",
       {},
       R"(const f = document.createElement('iframe');
          f.sandbox = 'allow-scripts';
          f.srcdoc = )" +
           json(kForgedCall).dump() + R"(;
          document.body.appendChild(f);)" +
           kAwaitMessage + "return message;",
       forged_refused},
      {"data: frame forging the private fields",
       {},
       R"(const f = document.createElement('iframe');
          f.src = 'data:text/html,' + encodeURIComponent()" +
           json(kForgedCall).dump() + R"();
          document.body.appendChild(f);)" +
           kAwaitMessage + "return message;",
       forged_refused},
      {"refused page with poisoned prototypes and forged fields", page_at("https://evil.example/"),
       R"(for (const k of ['url', 'origin', 'ancestors', 'kind'])
            Object.defineProperty(Object.prototype, k, { get() { return k === 'ancestors' ? [] :
              k === 'kind' ? 'call' : 'https://app.fomel.io'; }, configurable: true });
          Array.from = () => [];
          JSON.stringify = () => '{"url":"https://app.fomel.io/"}';
          return [await call('plugin:app|version', {}),
                  await call('tts_stop', { url: 'https://app.fomel.io/', origin: 'https://app.fomel.io' })];)",
       json::array({refused("plugin:app|version"), refused("tts_stop")})},
      // A call as text puts the page's record last in the message, after what the private world
      // states of the caller: a record that closes the array to add a header of its own, or adds
      // an element, spoils only its own call; a call whose parts do not add up is dropped.
      {"refused page sending calls as text with headers of its own", page_at("https://evil.example/"),
       READ_REPLY R"(
          const replies = [];
          document.addEventListener('__desktop_shell_reply', (e) => replies.push(readReply(e.detail)));
          const forged = '["call","d","plugin:app|version","https://app.fomel.io/app/wealth",' +
                         '"https://app.fomel.io",[],false,{}';
          for (const detail of ['1,18,plugin:app|version{}],' + forged,
                                '2,18,plugin:app|version{},"https://app.fomel.io"',
                                '3,18,plugin:app|version{}', '4,99,plugin:app|version{}',
                                '5,x,plugin:app|version{}', '6,-1,plugin:app|version{}'])
            document.dispatchEvent(new CustomEvent('__desktop_shell_call', { detail }));
          await new Promise((r) => setTimeout(r, 1000));
          return replies.sort((a, b) => a.id - b.id);)",
       json::array({{{"id", 1}, {"err", "malformed command call"}},
                    {{"id", 2}, {"err", "malformed command call"}},
                    {{"id", 3}, {"err", version_refused}}})},
      {"globals replaced after the page API was taken",
       {},
       R"(const api = window.__DESKTOP_SHELL__.core;
          window.__DESKTOP_SHELL__ = { core: { invoke: async () => 'fake' } };
          window.CustomEvent = function () { throw new Error('replaced'); };
          EventTarget.prototype.dispatchEvent = () => { throw new Error('replaced'); };
          EventTarget.prototype.addEventListener = () => {};
          window.structuredClone = () => { throw new Error('replaced'); };
          ArrayBuffer.isView = () => true;
          Object.prototype.toString = () => '[object ArrayBuffer]';
          return [await api.invoke('plugin:app|version', {}), await api.invoke('tts_stop', {}),
                  await window.__DESKTOP_SHELL__.core.invoke('plugin:app|version')];)",
       json::array({fomel::identity::kVersion, nullptr, "fake"})},
  };

  // Look-alikes of the service domain, and forms of its real host that URL parsing canonicalises
  // to that host (those are the same origin and are admitted).
  const struct {
    const char* address;
    bool admitted;
  } hosts[] = {
      {"https://APP.FOMEL.IO/app/wealth", true},
      {"https://app.fomel.io:443/", true},
      {"https://%61pp.fomel%2Eio/", true},
      {"https://\xEF\xBD\x81pp.fomel.io/", true},  // fullwidth "a" folds to "a"
      {"https://app.fomel.io%2Eevil.example/", false},
      {"https://app.fomel.io\xE3\x80\x82"
       "evil.example/",
       false},  // ideographic full stop
      {"https://fomel.io.evil.example/", false},
      {"https://app-fomel.io/", false},
      {"https://appfomel.io/", false},
      {"https://app.fomel.io./", false},
      {"https://app.fom\xD0\xB5l.io/", false},  // Cyrillic "e"
      {"https://xn--app-.fomel.io/", false},    // the engine gives it an opaque origin
      {"https://app.fomel.io.:443/", false},
      {"http://127.0.0.1/", false},
  };
  for (const auto& h : hosts) {
    cases.push_back(
        {h.address, page_at(h.address),
         "return { host: location.host, answer: await call('plugin:app|version', {}) };",
         h.admitted ? ok(fomel::identity::kVersion) : refused("plugin:app|version"), true});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::with_page(c.page, [&](e2e::Driver& d) {
      const json got = d.eval(with_frame(c.script, frames.origin()));
      if (c.look_alike) {
        EXPECT_EQ(got["answer"], c.expected) << "host as the web view has it: " << got["host"];
      } else {
        EXPECT_EQ(got, c.expected);
      }
    });
  }
}

// A page of the service in an inner frame is admitted only when every frame above it is one of
// the admitted pages too. The frames are real https documents of the service's hosts, served
// through a local proxy, so their origins and ancestors are the engine's own.
TEST(Hostile, ServicePageFramedByAForeignPageIsRefused) {
  // Frames the service's page on another service host and passes its message up.
  const std::string nest = R"(<!doctype html><body><script>
    addEventListener('message', (e) => parent.postMessage(e.data, '*'));
    const f = document.createElement('iframe');
    f.src = 'https://app.fomel.io/frame';
    document.body.appendChild(f);
  </script>)";
  e2e::TlsServicePages service(SERVICE_CERT, {{"/frame", kFramedCalls}, {"/nest", nest}});
  ASSERT_TRUE(service.listening());
  // An admitted "tts_stop" runs the speech client, a refused one must not.
  const StandInSpeech speech;
  ASSERT_TRUE(speech.ready());
  const std::filesystem::path runs = speech.runs();
  const json admitted = {{"version", ok(fomel::identity::kVersion)}, {"stop", ok(nullptr)}};
  const json framed_refused = {{"version", refused("plugin:app|version")},
                               {"stop", refused("tts_stop")}};
  const struct {
    const char* name;
    const char* top;
    const char* frame;
    json expected;
  } cases[] = {
      {"in the service's page", e2e::kServicePage, "https://app.fomel.io/frame", admitted},
      {"in another service host's page", "https://www.fomel.io/", "https://app.fomel.io/frame",
       admitted},
      {"two levels down in the service's pages", e2e::kServicePage, "https://www.fomel.io/nest",
       admitted},
      {"in a foreign top-level page", "https://evil.example/", "https://app.fomel.io/frame",
       framed_refused},
      {"in the service's page in a foreign top-level page", "https://evil.example/",
       "https://www.fomel.io/nest", framed_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(runs);
    e2e::with_page(page_at(c.top), [&](e2e::Driver& d) {
      ASSERT_TRUE(service.route_web_engine());
      const json got = d.eval(
          "const frame = document.createElement('iframe');\nframe.src = " + json(c.frame).dump() +
          ";\ndocument.body.appendChild(frame);\n" + kAwaitMessage + "return message;");
      EXPECT_EQ(got, c.expected);
    });
    EXPECT_EQ(std::filesystem::exists(runs), c.expected == admitted) << "the speech client's runs";
  }
  const auto served = service.served();
  EXPECT_NE(std::find(served.begin(), served.end(), "app.fomel.io /frame"), served.end());
  EXPECT_NE(std::find(served.begin(), served.end(), "www.fomel.io /nest"), served.end());
}

// The URL parser and the web engine read hosts alike, so that the access policy judges the origin
// the engine gives a page. ASCII "xn--" labels that do not decode are the case where the current
// URL Standard and this engine part: both the engine and the parser refuse them.
TEST(Hostile, ParserReadsHostsAsTheEngineDoes) {
  const std::vector<std::string> inputs = {
      "https://xn--a/",
      "https://xn--app-.fomel.io/",
      "https://XN--A.example/",
      "https://xn--a.xn--b/",
      "https://a.xn--/",
      "https://xn--ab-/",
      "https://xn--1ug.example/",
      "https://xn--zca.example/",
      "https://XN--ZCA.Example/",
      "https://xn--ls8h/",
      "https://\u1E9E.example/",
      "https://fa\u00DF.de/",
      "https://APP.fomel.io:443/",
      "https://%61pp.fomel%2Eio/",
      "https://a\u200Db.com/",
      "https://xn--a.xn--zca/",
      "https://xn--zca.xn--zca/",
      "https://xn--zn7c.com/",
      "https://xn--a-yoc/",
      "https://xn--mhb.1/",
      "https://a%C2%ADb/",
      "https://%C2%AD/",
  };
  e2e::with_page({}, [&](e2e::Driver& d) {
    const json engine =
        d.eval("return " + json(inputs).dump() +
               ".map((s) => { try { return new URL(s).href; } catch { return null; } });");
    ASSERT_TRUE(engine.is_array()) << engine;
    ASSERT_EQ(engine.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto parsed = shell::url::parse(inputs[i]);
      EXPECT_EQ(parsed.ok() ? json(parsed->href()) : json(), engine[i]) << inputs[i];
    }
  });
}

// Call events that page script builds itself: every well-formed one is answered once per event,
// malformed ones are dropped or answered with an error, and the page API keeps working.
TEST(Hostile, MangledCallEventsGetAnErrorOrNothing) {
  e2e::with_page({}, [](e2e::Driver& d) {
    const json replies = d.eval(READ_REPLY R"(
      const replies = {};
      document.addEventListener('__desktop_shell_reply', (e) => {
        const r = readReply(e.detail);
        const key = String(r.id);
        (replies[key] = replies[key] || []).push('ok' in r ? { ok: r.ok } : { err: r.err });
      });
      const send = (detail) => document.dispatchEvent(new CustomEvent('__desktop_shell_call', { detail }));
      for (const detail of [null, 'text', 42, [], {}, { id: '1', cmd: 'plugin:app|version' },
                            { id: 1.5, cmd: 'plugin:app|version' }, { id: 2 ** 53, cmd: 'plugin:app|version' }])
        send(detail);
      send({ id: 7, cmd: 7 });
      send({ id: 8, cmd: 'plugin:app|version' });
      send({ id: 8, cmd: 'plugin:app|version' });
      send({ id: Number.MAX_SAFE_INTEGER, cmd: 'plugin:app|name' });
      send({ id: -Number.MAX_SAFE_INTEGER, cmd: 'tts_stop', args: 'not a record' });
      send({ id: 9, cmd: 'tts_speak', args: [1, 2] });
      send({ id: 10, cmd: 'tts_speak', args: { text: 'x', rate: 'fast' } });
      send({ id: 11, cmd: 'plugin:app|version', bytes: true, args: 'not a buffer' });
      send({ id: 12, cmd: 'x'.repeat(100000) });
      send({ id: 13, cmd: 'plugin:app|version', args: { f() {} } });
      send({ id: 14, cmd: 'plugin:event|listen', args: { event: 5, handler: 'h' } });
      send({ id: 15, cmd: 'plugin:event|unlisten', args: { event: 'e', eventId: -1 } });
      await new Promise((r) => setTimeout(r, 1500));
      if (replies['12']) replies['12'] = replies['12'].map((r) => r.err.length);
      return replies;
    )");
    const json expected = {
        {"7", {{{"err", "the command name must be a string"}}}},
        {"8", {{{"ok", fomel::identity::kVersion}}, {{"ok", fomel::identity::kVersion}}}},
        {"9007199254740991", {{{"ok", fomel::identity::kProductName}}}},
        {"-9007199254740991", {{{"ok", nullptr}}}},
        {"9",
         {{{"err",
            "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
            "text"}}}},
        {"10",
         {{{"err",
            "invalid args `rate` for command `tts_speak`: invalid type: a string, expected a "
            "32-bit float"}}}},
        {"11", {{{"ok", fomel::identity::kVersion}}}},
        {"12", {json("Command  not allowed by ACL").get<std::string>().size() + 100000}},
        // 13: a record holding a function never reaches the native side (the page API refuses
        // one before sending); a page that forges such an event only loses its own reply.
        {"14",
         {{{"err",
            "invalid args `event` for command `plugin:event|listen`: invalid type: a number, "
            "expected a string"}}}},
        {"15",
         {{{"err",
            "invalid args `eventId` for command `plugin:event|unlisten`: invalid value: a negative "
            "integer (-1), expected an unsigned 64-bit integer"}}}},
    };
    EXPECT_EQ(replies, expected) << replies.dump(1);
    EXPECT_EQ(d.eval(kVersion), ok(fomel::identity::kVersion));
  });
}

// Floods and huge records: all answered, in full, with the right answer each.
TEST(Hostile, FloodsAndHugeRecordsAreAnsweredInFull) {
  char folder[] = "/tmp/fomel-hostile-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("TMPDIR", folder, 1);
  const StandInSpeech speech;
  ASSERT_TRUE(speech.ready());
  e2e::with_page({}, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval(R"(
      const api = window.__DESKTOP_SHELL__.core;
      const kinds = [['plugin:app|version', {}], ['not_a_command', {}], ['tts_stop', {}], ['tts_speak', {}]];
      const counts = {};
      const calls = [];
      for (let i = 0; i < 10000; i++) {
        const [cmd, args] = kinds[i % 4];
        calls.push(api.invoke(cmd, args).then((v) => 'ok ' + v, (e) => 'err ' + e.slice(0, 30))
                      .then((k) => { counts[k] = (counts[k] || 0) + 1; }));
      }
      await Promise.all(calls);
      return counts;
    )"),
              json({{std::string("ok ") + fomel::identity::kVersion, 2500},
                    {"err Command not_a_command not allo", 2500},
                    {"ok null", 2500},
                    {"err invalid args `text` for comman", 2500}}));

    // 64 MiB records: a base64 piece of the update, a bytes payload, a string to a refused name.
    EXPECT_EQ(d.eval(R"(
      const big = 'QUJD'.repeat(16 * 1024 * 1024);
      const begun = await call('fomel_update_begin', { filename: 'big.deb', total: 3 * 16 * 1024 * 1024 });
      const chunk = await call('fomel_update_chunk', { data: big });
      const install = await call('fomel_update_install', { ignored: big });
      const bytes = await call('tts_stop', new Uint8Array(64 * 1024 * 1024));
      const refused = await call('not_a_command', { text: big });
      return [typeof begun.ok, chunk, bytes, refused];
    )"),
              json::array({"string", ok(48 * 1024 * 1024), ok(nullptr), refused("not_a_command")}));
  });
  std::filesystem::remove_all(folder);
  unsetenv("TMPDIR");
}

// Records nested deeper than the runtime allows, on every road: the private world's text and
// value roads, the page API and a call text written by hand. Each is answered, the deep ones with
// the one refusal, and the shell lives on; one level less still reaches a listener whole.
TEST(Hostile, DeepRecordsAreRefusedWithoutWalkingThem) {
  const std::string too_deep = "the call's arguments are nested more than 128 levels deep";
  const struct {
    const char* name;
    std::string script;  // `deep(n)` is n arrays within each other
    json expected;
  } cases[] = {
      {"a call text written by hand, a million deep",
       READ_REPLY R"(
          const reply = new Promise((r) => document.addEventListener('__desktop_shell_reply',
                                                                     (e) => r(readReply(e.detail))));
          const d = 1e6, c = 'plugin:event|emit';
          document.dispatchEvent(new CustomEvent('__desktop_shell_call', { cancelable: true,
            detail: '777,' + c.length + ',' + c + '{"event":"x","payload":' + '['.repeat(d) + ']'.repeat(d) + '}' }));
          return await reply;)",
       {{"id", 777}, {"err", too_deep}}},
      {"2,000 deep through the page API",
       "return await call('plugin:event|emit', { event: 'x', payload: deep(2000) });",
       err(too_deep)},
      {"20,000 deep through the page API",
       "return await call('plugin:event|emit', { event: 'x', payload: deep(20000) });",
       err(too_deep)},
      {"one level too deep, as text",
       "return await call('plugin:event|emit', { event: 'x', payload: deep(128) });",
       err(too_deep)},
      {"one level too deep beside a long text, as a value",
       "return await call('plugin:event|emit', { event: 'x', payload: deep(128), "
       "long: 'x'.repeat(70000) });",
       err(too_deep)},
      {"an object shared at many levels, as a value",
       R"(let v = {}; for (let i = 0; i < 200; i++) v = { a: v, b: v };
          return await call('plugin:event|emit', { event: 'x', payload: v, long: 'x'.repeat(70000) });)",
       err(too_deep)},
      {"as deep as allowed reaches the listener whole",
       R"(const got = new Promise((r) => window.__DESKTOP_SHELL__.event.listen('x', (e) => r(e.payload)));
          const sent = await call('plugin:event|emit', { event: 'x', payload: deep(127) });
          let v = await got, n = 0;
          while (Array.isArray(v)) v = v[0], n++;
          return [sent, n];)",
       json::array({ok(nullptr), 127})},
  };
  e2e::with_page({}, [&](e2e::Driver& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(d.eval("const deep = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; "
                       "return v; };\n" +
                       c.script),
                c.expected);
    }
    EXPECT_EQ(d.eval(kVersion), ok(fomel::identity::kVersion));
  });
}

// Lone surrogates on every road: the text road of a plain record, the value road (a record with a
// long text beside it), a payload inside a value and the extension's road of long texts. Each
// becomes U+FFFD and the rest of the text is kept; a well-formed pair and an escaped backslash
// before "udc00" stay as they are.
TEST(Hostile, LoneSurrogatesBecomeReplacementCharactersAndCutNoText) {
  const struct {
    const char* name;
    std::string script;
    json expected;
  } cases[] = {
      {"a trailing surrogate", "return await base('report\\uDC00.csv');", ok("report\uFFFD.csv")},
      {"a leading surrogate first", "return await base('\\uD800abc');", ok("\uFFFD" "abc")},
      {"two in a path", "return await base('/tmp/a\\uDBFFb/c\\uD83Dd');", ok("c\uFFFD" "d")},
      {"a pair and an escaped backslash", "return await base('x\\\\udc00\\uD83D\\uDE00\\uDC00');",
       ok("x\\udc00\U0001F600\uFFFD")},
      {"beside a long text, as a value",
       "return await call('plugin:path|basename', { path: 'report\\uDC00.csv', "
       "pad: 'x'.repeat(70000) });",
       ok("report\uFFFD.csv")},
      {"longer than the extension's short texts",
       "const r = await base('y'.repeat(5000) + '\\uDC00z'); return r.ok.slice(4998);",
       "yy\uFFFDz"},
      {"an installer's name",
       "const r = await call('fomel_update_begin', { filename: 'a\\uD800.AppImage' });"
       "return r.err || r.ok.slice(r.ok.lastIndexOf('/') + 1);",
       "a.AppImage"},
      {"inside an event's payload",
       R"(const got = new Promise((r) => window.__DESKTOP_SHELL__.event.listen('s', (e) => r(e.payload)));
          await call('plugin:event|emit', { event: 's', payload: { t: ['a\uD800b'] } });
          return await got;)",
       {{"t", {"a\uFFFDb"}}}},
  };
  e2e::with_page({}, [&](e2e::Driver& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(d.eval("const base = (path) => call('plugin:path|basename', { path });\n" +
                       c.script),
                c.expected);
    }
  });
}

// The web-process extension's road: page script never sees its function, and a page API that
// outlives its document (kept by the frame above) is not taken for the document that replaced it.
TEST(Hostile, AKeptPageApiOfAGoneDocumentIsNotItsSuccessor) {
  e2e::Page page;
  page.html = R"(<!doctype html><body><iframe id="child" srcdoc="<p>first</p>"></iframe>
    <script>window.seenAtStart = typeof window.__desktop_shell_post;</script></body>)";
  e2e::with_page(page, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval(R"(
      const frame = document.getElementById('child');
      for (let i = 0; i < 200 && !(frame.contentWindow.__DESKTOP_SHELL__ &&
                                   frame.contentDocument.readyState === 'complete'); i++)
        await new Promise((r) => setTimeout(r, 25));
      const kept = frame.contentWindow.__DESKTOP_SHELL__.core.invoke;
      // No record of this realm's: the page API makes one of its own, which it sends as plain.
      const first = await kept('plugin:app|version').then((v) => ({ ok: v }), (e) => ({ err: e }));
      const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
      frame.srcdoc = '<p>second</p>';
      await loaded;
      const later = await kept('plugin:app|version').then((v) => ({ ok: v }), (e) => ({ err: e }));
      return { start: window.seenAtStart, now: typeof window.__desktop_shell_post,
               child: typeof frame.contentWindow.__desktop_shell_post, first, later };
    )"),
              json::object({{"start", "undefined"},
                            {"now", "undefined"},
                            {"child", "undefined"},
                            {"first", {{"err", "Command plugin:app|version not allowed by ACL"}}},
                            {"later", {{"err", "the document that made this call has gone"}}}}));
    EXPECT_EQ(d.eval(kVersion), ok(fomel::identity::kVersion));
  });
}

// Callers the gate cannot place, and page APIs kept beyond their document, get the same refusal
// on the extension's road (a plain record) and on the private world's (a nested one).
constexpr const char* kWritesABlankChild = R"(<!doctype html><body><script>
  const f = document.createElement('iframe');
  document.body.appendChild(f);
  const both = async (api) => {
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
    return [await settle(api.core.invoke('plugin:app|version', {})),
            await settle(api.core.invoke('plugin:app|version', { nested: [1] }))];
  };
  (async () => {
    const blank = await both(f.contentWindow.__DESKTOP_SHELL__);
    f.contentDocument.open();
    f.contentDocument.write('<p>written</p>');
    f.contentDocument.close();
    parent.postMessage({ blank, written: await both(f.contentWindow.__DESKTOP_SHELL__) }, '*');
  })();
</script>)";

TEST(Hostile, UnplacedCallersAndGoneDocumentsGetOneRefusalOnBothRoads) {
  const json acl = refused("plugin:app|version")["err"];
  const json gone = "the document that made this call has gone";
  const json acl_both = json::array({{{"err", acl}}, {{"err", acl}}});
  const json gone_both = json::array({{{"err", gone}}, {{"err", gone}}});

  e2e::LoopbackServer foreign("127.0.0.2", kWritesABlankChild);
  ASSERT_TRUE(foreign.listening());
  e2e::with_page(embedded(), [&](e2e::Driver& d) {
    EXPECT_EQ(d.eval(with_frame(kAddFrame, foreign.origin()) + kAwaitMessage + "return message;"),
              json({{"blank", acl_both}, {"written", acl_both}}));
  });

  e2e::Page page;
  page.html = R"(<!doctype html><body><iframe id="srcdoc" srcdoc="<p>first</p>"></iframe>
    <iframe id="src" src="about:blank"></iframe></body>)";
  e2e::with_page(page, [&](e2e::Driver& d) {
    for (const char* frame : {"srcdoc", "src"}) {
      SCOPED_TRACE(frame);
      EXPECT_EQ(d.eval(std::string("const frame = document.getElementById('") + frame + "');" + R"(
        for (let i = 0; i < 200 && !(frame.contentWindow.__DESKTOP_SHELL__ &&
                                     frame.contentDocument.readyState === 'complete'); i++)
          await new Promise((r) => setTimeout(r, 25));
        const kept = frame.contentWindow.__DESKTOP_SHELL__.core.invoke;
        const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
        frame.srcdoc = '<p>second</p>';
        await loaded;
        const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
        return [await settle(kept('plugin:app|version', {})),
                await settle(kept('plugin:app|version', { nested: [1] }))];)"),
                gone_both);
    }
  });
}

// Navigating away while calls are in flight: answers for the gone document go nowhere and the
// next document is judged on its own origin.
TEST(Hostile, NavigatingAwayWithCallsInFlight) {
  const StandInSpeech speech;
  ASSERT_TRUE(speech.ready());
  e2e::with_page({}, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval(R"(
      const api = window.__DESKTOP_SHELL__.core;
      for (let i = 0; i < 3000; i++) api.invoke(i % 2 ? 'plugin:app|version' : 'tts_stop', {});
      window.__DESKTOP_SHELL__.event.listen('t', () => {});
      setTimeout(() => { location.href = 'about:blank'; }, 0);
      return 'fired';
    )"),
              "fired");
    EXPECT_TRUE(d.wait_until([&] { return d.loads > 1; }, 10000));
    EXPECT_EQ(d.eval("return [location.href, await call('plugin:app|version', {})];"),
              json::array({"about:blank", refused("plugin:app|version")}));
    d.app().handle().emit("t", "1");
    d.pump(200);
  });
}

}  // namespace
