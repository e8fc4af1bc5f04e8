// Events from native code and from page script reach every listening document, inner frames
// included, and stop after unlisten.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using nlohmann::json;

// The embedded page with a same-origin inner frame, both served by the local scheme.
e2e::Page local_page_with_frame() {
  e2e::Page page;
  page.embedded = true;
  page.address = "index.html";
  return page;
}

TEST(Events, NativeAndPageEventsReachTopAndInnerDocuments) {
  e2e::with_page(local_page_with_frame(), [](e2e::Driver& d) {
    const json setup = d.eval(R"(
      const frame = document.createElement('iframe');
      frame.src = '/index.html';
      await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
      window.got = [];
      window.unlistenTop = await window.__DESKTOP_SHELL__.event.listen('test://tick', (e) => window.got.push(['top', e.payload]));
      await frame.contentWindow.__DESKTOP_SHELL__.event.listen('test://tick', (e) => window.got.push(['frame', e.payload]));
      return true;
    )");
    ASSERT_EQ(setup, true);

    d.app().handle().emit("test://tick", R"({"n":1})");
    const json first = d.eval(R"(
      for (let i = 0; i < 200 && window.got.length < 2; i++) await new Promise((r) => setTimeout(r, 10));
      return window.got.sort();
    )");
    EXPECT_EQ(first, json::parse(R"([["frame",{"n":1}],["top",{"n":1}]])"));

    // Page script emits through the runtime's event commands; after unlisten the top stops.
    const json second = d.eval(R"(
      window.got = [];
      await window.unlistenTop();
      await window.__DESKTOP_SHELL__.core.invoke('plugin:event|emit', { event: 'test://tick', payload: [2] });
      for (let i = 0; i < 200 && window.got.length < 1; i++) await new Promise((r) => setTimeout(r, 10));
      await new Promise((r) => setTimeout(r, 100));
      return window.got;
    )");
    EXPECT_EQ(second, json::parse(R"([["frame",[2]]])"));
  });
}

TEST(Events, EventsFromOtherThreadsArriveOnTheMainThread) {
  e2e::with_page(local_page_with_frame(), [](e2e::Driver& d) {
    d.eval(
        "window.count = 0; await window.__DESKTOP_SHELL__.event.listen('t', () => window.count++); "
        "return 0;");
    std::thread sender([h = d.app().handle()] {
      for (int i = 0; i < 100; ++i) h.emit("t", "null");
    });
    sender.join();
    EXPECT_EQ(d.eval("for (let i = 0; i < 300 && window.count < 100; i++) await new Promise((r) => "
                     "setTimeout(r, 10)); return window.count;"),
              100);
  });
}

TEST(Events, RefusedPagesCannotListen) {
  e2e::Page page;
  page.address = "https://evil.example/";
  e2e::with_page(page, [](e2e::Driver& d) {
    EXPECT_EQ(d.eval("try { await window.__DESKTOP_SHELL__.event.listen('t', () => {}); return "
                     "'listening'; } catch (e) { return e; }"),
              "Command plugin:event|listen not allowed by ACL");
  });
}

}  // namespace
