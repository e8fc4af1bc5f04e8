// A panel's speech messages in a real web view: the desktop bridge at the start of the service
// page, the command channel, the speech commands and the processes they start, with stand-in
// `which` and `spd-say` as the only programs on the search path. The availability answer is
// cached for the whole process, so every scenario is a test of its own (ctest runs each test in a
// process of its own).

#include <gtest/gtest.h>

#include <string_view>

#include "harness.h"
#include "standins.h"

namespace fomel::generated {
extern const std::string_view kDesktopBridge;
}

namespace {

using nlohmann::json;
using speech_e2e::Call;
using speech_e2e::Calls;
using speech_e2e::describe;
using speech_e2e::StandIns;

const Call kProbe = {"which", "spd-say"};
const Call kCancel = {"spd-say", "-C"};

// The service page as a panel sees it: it keeps every message it receives, so a test can tell
// pongs from its own frames' reports.
constexpr const char* kPanelHtml = R"(<!doctype html><html><body><script>
  window.received = [];
  addEventListener('message', (e) => {
    if (e.data && (e.data.type === 'fomel.tts.pong' || e.data.frame)) {
      window.received.push(e.data.frame ? e.data : 'pong');
    }
  });
</script></body></html>)";

e2e::Page panel_page() {
  e2e::Page page;
  page.html = kPanelHtml;
  page.init_scripts.push_back({std::string(fomel::generated::kDesktopBridge), false});
  return page;
}

// Posts panel messages to the page's own window, as panels do with window.parent at the top.
void post(e2e::Driver& d, const std::vector<json>& messages) {
  std::string body;
  for (const json& m : messages) body += "window.parent.postMessage(" + m.dump() + ", '*');\n";
  d.eval(body + "return true;");
}

int pongs(e2e::Driver& d) {
  return d.eval("return window.received.filter((m) => m === 'pong').length;").get<int>();
}

Calls wait_for_calls(e2e::Driver& d, const StandIns& s, std::size_t count) {
  d.wait_until([&] { return s.calls().size() >= count; });
  // Long enough for a stray extra process to show up in the log.
  d.pump(200);
  return s.calls();
}

Call speak(std::string rate, std::string lang, std::string text) {
  return {"spd-say", "-r", std::move(rate), "-l", std::move(lang), "--", std::move(text)};
}

TEST(PanelSpeech, MessagesStartProbeCancelAndSpeak) {
  StandIns s(/*engine=*/true);
  e2e::with_page(panel_page(), [&](e2e::Driver& d) {
    s.activate();
    EXPECT_EQ(
        d.eval("return [window.__FOMEL_DESKTOP__, window.__FOMEL_DESKTOP_BRIDGE_INSTALLED__];"),
        json::array({true, true}));

    // The first ping runs the document's one probe; until it settles the bridge drops speech.
    post(d, {{{"type", "fomel.tts.ping"}}});
    ASSERT_TRUE(d.wait_until([&] { return pongs(d) == 1; }));
    EXPECT_EQ(s.calls(), Calls{kProbe});

    struct Step {
      const char* what;
      std::vector<json> messages;
      Calls expected;  // calls added by the step
    } steps[] = {
        {"speak with language and rate",
         {{{"type", "fomel.tts.speak"},
           {"text", "  سلام دنیا  "},
           {"lang", "en-US"},
           {"rate", 1.5}}},
         {kProbe, kCancel, speak("50", "en", "سلام دنیا")}},
        {"speak with the defaults",
         {{{"type", "fomel.tts.speak"}, {"text", "-5 percent"}, {"rate", "2"}}},
         {kProbe, kCancel, speak("0", "fa", "-5 percent")}},
        {"speak with an empty language",
         {{{"type", "fomel.tts.speak"}, {"text", "x"}, {"lang", ""}, {"rate", 0.5}}},
         {kProbe, kCancel, speak("-50", "", "x")}},
        {"stop", {{{"type", "fomel.tts.stop"}}}, {kProbe, kCancel}},
        {"blank, missing and foreign messages start nothing",
         {{{"type", "fomel.tts.speak"}, {"text", " \n\t "}},
          {{"type", "fomel.tts.speak"}},
          {{"type", "other.tts.speak"}, {"text", "x"}}},
         {}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      const std::size_t before = s.calls().size();
      post(d, step.messages);
      Calls calls = wait_for_calls(d, s, before + step.expected.size());
      Calls added(calls.begin() + std::ptrdiff_t(before), calls.end());
      EXPECT_EQ(added, step.expected) << describe(added);
    }
    EXPECT_EQ(pongs(d), 1);
  });
}

// Speaking processes are not waited for, so the first one may log its call after the second
// message's probe or cancel; every other call is logged in the order it was made.
TEST(PanelSpeech, TwoSpeakMessagesInARowCancelInBetween) {
  StandIns s(/*engine=*/true);
  e2e::with_page(panel_page(), [&](e2e::Driver& d) {
    s.activate();
    post(d, {{{"type", "fomel.tts.ping"}}});
    ASSERT_TRUE(d.wait_until([&] { return pongs(d) == 1; }));

    post(d, {{{"type", "fomel.tts.speak"}, {"text", "one"}},
             {{"type", "fomel.tts.speak"}, {"text", "two"}, {"lang", "de_DE"}, {"rate", 2}}});
    Calls calls = wait_for_calls(d, s, 7);
    const Call first = speak("0", "fa", "one");
    auto at = std::find(calls.begin(), calls.end(), first);
    ASSERT_NE(at, calls.end()) << describe(calls);
    const auto first_index = at - calls.begin();
    calls.erase(at);
    EXPECT_EQ(calls, (Calls{kProbe, kProbe, kCancel, kProbe, kCancel, speak("100", "de", "two")}))
        << describe(calls);
    EXPECT_GT(first_index, 2) << "spoken before its own cancel step";
  });
}

TEST(PanelSpeech, MissingEngine) {
  StandIns s(/*engine=*/false);
  e2e::with_page(panel_page(), [&](e2e::Driver& d) {
    s.activate();
    post(d, {{{"type", "fomel.tts.ping"}}});
    wait_for_calls(d, s, 1);
    post(d, {{{"type", "fomel.tts.speak"}, {"text", "hello"}}, {{"type", "fomel.tts.stop"}}});
    d.pump(300);
    EXPECT_EQ(pongs(d), 0);
    EXPECT_EQ(s.calls(), Calls{kProbe}) << "the bridge speaks only after a probe said yes";

    const json refused = {{"err", "no tts backend"}, {"type", "string"}};
    struct Case {
      const char* cmd;
      json args;
      json expected;
      std::size_t probes;  // processes the call starts
    } cases[] = {
        {"tts_available", json::object(), {{"ok", false}}, 0},
        {"tts_speak", {{"text", "hello"}}, refused, 1},
        {"tts_speak", {{"text", "   "}}, refused, 1},
        {"tts_stop", json::object(), {{"ok", nullptr}}, 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
      const std::size_t before = s.calls().size();
      EXPECT_EQ(d.eval("return await call(" + json(c.cmd).dump() + ", " + c.args.dump() + ");"),
                c.expected);
      EXPECT_EQ(s.calls(), Calls(before + c.probes, kProbe)) << describe(s.calls());
    }
  });
}

TEST(PanelSpeech, AvailabilityKeepsItsFirstAnswerAfterTheEngineGoes) {
  StandIns s(/*engine=*/true);
  e2e::with_page(panel_page(), [&](e2e::Driver& d) {
    s.activate();
    EXPECT_EQ(d.eval("return await call('tts_available', {});"), json({{"ok", true}}));
    s.remove_engine();
    EXPECT_EQ(d.eval("return await call('tts_available', {});"), json({{"ok", true}}));
    EXPECT_EQ(d.eval("return await call('tts_speak', {text: 'hello'});"),
              json({{"err", "no tts backend"}, {"type", "string"}}));
    // The bridge's probe gets the cached yes, so the panel still hears a pong.
    post(d, {{{"type", "fomel.tts.ping"}}});
    EXPECT_TRUE(d.wait_until([&] { return pongs(d) == 1; }));
    EXPECT_EQ(s.calls(), (Calls{kProbe, kProbe})) << describe(s.calls());
  });
}

// Inner frames post to the top window, where the bridge answers only origins it trusts. Frames
// ping on request, after the top document's probe has settled, so an unanswered ping is the
// origin test's doing and not the probe still being under way.
TEST(PanelSpeech, PongsGoOnlyToTrustedFrames) {
  StandIns s(/*engine=*/true);
  e2e::with_page(panel_page(), [&](e2e::Driver& d) {
    s.activate();
    post(d, {{{"type", "fomel.tts.ping"}}});
    ASSERT_TRUE(d.wait_until([&] { return pongs(d) == 1; }));

    const json ready = d.eval(R"(
      const frameDoc = `<script>
        const report = (what) => parent.postMessage(
            { frame: window.name, what, desktop: typeof window.__FOMEL_DESKTOP__ }, '*');
        addEventListener('message', (e) => {
          if (e.data === 'ping-now') { report('pinged'); parent.postMessage({ type: 'fomel.tts.ping' }, '*'); }
          else if (e.data && e.data.type === 'fomel.tts.pong') report('pong');
        });
        report('ready');
      </scr` + `ipt>`;
      const frames = [
        ['same-origin', (f) => { f.srcdoc = frameDoc; }],
        ['sandboxed', (f) => { f.sandbox = 'allow-scripts'; f.srcdoc = frameDoc; }],
        ['data', (f) => { f.src = 'data:text/html,' + encodeURIComponent(frameDoc); }],
      ];
      for (const [name, setup] of frames) {
        const f = document.createElement('iframe');
        f.name = name;
        setup(f);
        document.body.appendChild(f);
      }
      const readyFrames = () => window.received.filter((m) => m.what === 'ready');
      for (let i = 0; i < 500 && readyFrames().length < frames.length; i++)
        await new Promise((r) => setTimeout(r, 10));
      return readyFrames().map((m) => [m.frame, m.desktop]).sort();
    )");
    EXPECT_EQ(ready, json::parse(R"([["data", "undefined"], ["same-origin", "undefined"],
                                     ["sandboxed", "undefined"]])"))
        << "the bridge belongs to the top-level document only";

    // The trusted frame pings last: its pong follows the others' (ignored) pings.
    const json answered = d.eval(R"(
      for (const name of ['sandboxed', 'data', 'same-origin'])
        window.frames[name].postMessage('ping-now', '*');
      const pongs = () => window.received.filter((m) => m.what === 'pong');
      for (let i = 0; i < 500 && pongs().length === 0; i++)
        await new Promise((r) => setTimeout(r, 10));
      await new Promise((r) => setTimeout(r, 300));
      return {
        pinged: window.received.filter((m) => m.what === 'pinged').map((m) => m.frame).sort(),
        pongs: pongs().map((m) => m.frame),
      };
    )");
    EXPECT_EQ(answered, json::parse(R"({"pinged": ["data", "same-origin", "sandboxed"],
                                        "pongs": ["same-origin"]})"));
    EXPECT_EQ(pongs(d), 1) << "a frame's pong goes to the frame, not the top document";
    EXPECT_EQ(s.calls(), Calls{kProbe}) << "one probe per document";
  });
}

}  // namespace
