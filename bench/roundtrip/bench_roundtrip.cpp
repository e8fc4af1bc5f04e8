// Round trips of a trivial command through the page API global against bare script messages with
// a reply to a native handler in the same web view, measured in the same run. Page script times
// each call; the two kinds run in alternating blocks so that drift of the machine hits both.
//
//   bench_roundtrip [calls per kind, default 5000] [warm-up calls per kind, default 500]

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr const char* kBareHandler = "bench_echo";
constexpr int kBlock = 500;

struct Stats {
  double p50 = 0, p99 = 0;
};

// Nearest-rank percentiles.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  const size_t index = std::clamp<size_t>(rank, 1, v.size()) - 1;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(index), v.end());
  return v[index];
}

Stats stats(const std::vector<double>& v) { return {percentile(v, 0.50), percentile(v, 0.99)}; }

std::vector<double> slice(const std::vector<double>& v, size_t from, size_t to) {
  return {v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())),
          v.begin() + static_cast<std::ptrdiff_t>(std::min(to, v.size()))};
}

// The baseline: answers every message at once with the application's version, as the
// command does.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  const auto* version = static_cast<const std::string*>(data);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), version->c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// Sequential calls of one kind from page script. Page script's clock is coarsened to whole
// milliseconds in WebKitGTK, so the calls are timed natively instead: a GLib emission hook stamps
// every message as it reaches the UI process, before any handler runs, and with calls strictly
// one after another the gap between two arrivals is one full round trip (page → native → reply
// → page → next call). Page script only reports the block's total, as a cross-check.
std::string timing_script(bool invoke, int count) {
  const std::string call =
      invoke ? "window.__DESKTOP_SHELL__.core.invoke('plugin:app|version', {})"
             : std::string("window.webkit.messageHandlers.") + kBareHandler + ".postMessage({})";
  return "let answer;\n"
         "const t0 = performance.now();\n"
         "for (let i = 0; i < " +
         std::to_string(count) + "; i++) answer = await " + call +
         ";\n"
         "return { total_ms: performance.now() - t0, answer };";
}

struct Recorder {
  GQuark channel = 0, bare = 0;
  GQuark wanted = 0;
  std::vector<gint64> arrivals;
};

gboolean on_arrival(GSignalInvocationHint* hint, guint, const GValue*, gpointer data) {
  auto* r = static_cast<Recorder*>(data);
  if (r->wanted != 0 && hint->detail == r->wanted) r->arrivals.push_back(g_get_monotonic_time());
  return TRUE;
}

struct Run {
  std::vector<double> invoke, bare;
  double invoke_ms = 0, bare_ms = 0;  // page script's totals
  std::string error;
};

// Runs `count` round trips of one kind and appends their durations (microseconds); false, with
// the reason, when a call failed, answered something other than the version, or did not reach
// the native side exactly once.
bool measure(e2e::Driver& d, Recorder& rec, bool invoke, int count, const std::string& version,
             Run& run, bool keep) {
  rec.arrivals.clear();
  rec.wanted = invoke ? rec.channel : rec.bare;
  const nlohmann::json r = d.eval(timing_script(invoke, count + 1));
  rec.wanted = 0;
  if (!r.is_object() || !r.contains("total_ms")) {
    run.error = "timing script failed: " + r.dump();
    return false;
  }
  if (r.value("answer", nlohmann::json()) != version) {
    run.error = std::string(invoke ? "invoke" : "bare") + " answered " + r["answer"].dump() +
                ", not the version";
    return false;
  }
  if (rec.arrivals.size() != static_cast<size_t>(count) + 1) {
    run.error = std::to_string(rec.arrivals.size()) + " messages arrived for " +
                std::to_string(count + 1) + " calls";
    return false;
  }
  if (!keep) return true;
  auto& out = invoke ? run.invoke : run.bare;
  for (size_t i = 1; i < rec.arrivals.size(); ++i) {
    out.push_back(static_cast<double>(rec.arrivals[i] - rec.arrivals[i - 1]));
  }
  (invoke ? run.invoke_ms : run.bare_ms) += r["total_ms"].get<double>();
  return true;
}

void print(const char* name, const std::vector<double>& v) {
  const Stats s = stats(v);
  std::printf("%-44s p50 %8.1f us   p99 %8.1f us   (n=%zu)\n", name, s.p50, s.p99, v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const int warmup = argc > 2 ? std::max(0, std::atoi(argv[2])) : 500;

  Run run;
  const int code = e2e::with_page(e2e::Page{}, [&](e2e::Driver& d) {
    const std::string version(d.app().context().identity.version);
    WebKitUserContentManager* content = d.app().content_manager_for_benchmark("main");
    if (!content) {
      run.error = "no content manager for the window";
      return;
    }
    // In the page's own world, beside the runtime's channel: the plainest round trip there is.
    static std::string version_text;
    version_text = version;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBareHandler,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bench_echo",
                     G_CALLBACK(on_bare_message), &version_text);

    Recorder rec;
    rec.channel = g_quark_from_static_string("shell");
    rec.bare = g_quark_from_static_string(kBareHandler);
    const guint signal =
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    const gulong hook = g_signal_add_emission_hook(signal, 0, on_arrival, &rec, nullptr);
    [&] {
      for (bool invoke : {true, false}) {
        if (!measure(d, rec, invoke, warmup, version, run, false)) return;
      }
      for (int done = 0; done < calls; done += kBlock) {
        const int n = std::min(kBlock, calls - done);
        if (!measure(d, rec, true, n, version, run, true)) return;
        if (!measure(d, rec, false, n, version, run, true)) return;
      }
    }();
    g_signal_remove_emission_hook(signal, hook);
  });
  if (!run.error.empty()) {
    std::fprintf(stderr, "bench_roundtrip: %s\n", run.error.c_str());
    return 1;
  }
  if (code != 0 || run.invoke.empty() || run.bare.empty()) {
    std::fprintf(stderr, "bench_roundtrip: the run did not complete (exit %d)\n", code);
    return 1;
  }

  std::printf("round trips per kind: %d after %d warm-up, in alternating blocks of %d\n", calls,
              warmup, kBlock);
  std::printf("page script's own totals (ms clock), mean per call: invoke %.1f us, bare %.1f us\n",
              run.invoke_ms * 1000 / static_cast<double>(run.invoke.size()),
              run.bare_ms * 1000 / static_cast<double>(run.bare.size()));
  print("bare script message with reply", run.bare);
  print("core.invoke('plugin:app|version')", run.invoke);
  const Stats inv = stats(run.invoke), bare = stats(run.bare);
  std::printf("ratio invoke/bare: p50 %.3f   p99 %.3f   (target p50 <= 1.25)\n", inv.p50 / bare.p50,
              inv.p99 / bare.p99);

  // Per-call cost must not depend on how many calls came before.
  const size_t window = std::min<size_t>(1000, run.invoke.size() / 2);
  if (window > 0) {
    for (const auto* kind : {&run.invoke, &run.bare}) {
      const double first = stats(slice(*kind, 0, window)).p50;
      const double last = stats(slice(*kind, kind->size() - window, kind->size())).p50;
      std::printf("%-6s p50 of first %zu %8.1f us, of last %zu %8.1f us, last/first %.3f\n",
                  kind == &run.invoke ? "invoke" : "bare", window, first, window, last,
                  last / first);
    }
  }
  return 0;
}
