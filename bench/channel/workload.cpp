#include "workload.h"

#include "bench_common.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {
namespace {

using nlohmann::json;

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  const size_t index = std::clamp<size_t>(rank, 1, v.size()) - 1;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(index), v.end());
  return v[index];
}

struct Arrivals {
  bool on = false;
  std::vector<gint64> stamps;
};

gboolean on_arrival(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
  auto* a = static_cast<Arrivals*>(data);
  if (a->on) a->stamps.push_back(g_get_monotonic_time());
  return TRUE;
}

std::string round_trips(int n) {
  return "let answer; for (let i = 0; i < " + std::to_string(n) +
         "; i++) answer = await window.__side.version(); return { answer };";
}

std::string flood(int n) {
  return "const side = window.__side, n = " + std::to_string(n) + R"(;
    let answered = 0, wrong = 0, failed = 0;
    const calls = [];
    const t0 = performance.now();
    for (let i = 0; i < n; i++)
      calls.push(side.version().then((v) => { answered++; if (v !== side.expected) wrong++; },
                                     () => { failed++; }));
    await Promise.all(calls);
    return { ms: performance.now() - t0, answered, wrong, failed };
  )";
}

std::string stream(int pieces) {
  return "const side = window.__side, count = " + std::to_string(pieces) + R"(;
    const total = count * (1 << 20);
    const t0 = performance.now();
    await side.begin(total);
    let last;
    for (let i = 0; i < count; i++) last = await side.chunk(window.piece);
    await side.settled(total);
    return { ms: performance.now() - t0, last };
  )";
}

}  // namespace

Params parse_params(int argc, char** argv) {
  Params p;
  int* fields[] = {&p.calls, &p.warmup, &p.pieces, &p.flood};
  for (int i = 1; i < argc && i <= 4; ++i) *fields[i - 1] = std::max(1, std::atoi(argv[i]));
  return p;
}

json run_workloads(const Eval& eval, const Side& side, const Params& params) {
  const json prelude =
      eval(side.prelude + "\nwindow.__side.expected = " + json(side.expected).dump() + ";\n" +
           kRandomPieceScript + "return window.piece.length;");
  if (!prelude.is_number()) return {{"error", "page set-up failed: " + prelude.dump()}};

  Arrivals arrivals;
  const guint signal = g_signal_lookup(side.arrival_signal, side.arrival_type);
  const gulong hook = g_signal_add_emission_hook(signal, 0, on_arrival, &arrivals, nullptr);
  json out;
  [&] {
    eval(round_trips(params.warmup));
    arrivals.on = true;
    const json rt = eval(round_trips(params.calls + 1));
    arrivals.on = false;
    if (rt.value("answer", json()) != side.expected) {
      out["error"] = "a round trip answered " + rt.dump();
      return;
    }
    if (arrivals.stamps.size() != static_cast<size_t>(params.calls) + 1) {
      out["error"] = std::to_string(arrivals.stamps.size()) + " messages arrived for " +
                     std::to_string(params.calls + 1) + " round trips";
      return;
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < arrivals.stamps.size(); ++i) {
      gaps.push_back(static_cast<double>(arrivals.stamps[i] - arrivals.stamps[i - 1]));
    }
    out["rt_p50_us"] = percentile(gaps, 0.50);
    out["rt_p99_us"] = percentile(gaps, 0.99);

    eval(flood(std::min(1000, params.flood)));
    arrivals.stamps.clear();
    arrivals.on = true;
    const json f = eval(flood(params.flood));
    arrivals.on = false;
    if (f.value("answered", -1) != params.flood || f.value("wrong", -1) != 0 ||
        f.value("failed", -1) != 0) {
      out["error"] = "flood: " + f.dump();
      return;
    }
    // A channel may carry the calls of one turn together: at least one message, at most one
    // per call.
    if (arrivals.stamps.empty() || arrivals.stamps.size() > static_cast<size_t>(params.flood)) {
      out["error"] = "flood: " + std::to_string(arrivals.stamps.size()) + " messages arrived for " +
                     std::to_string(params.flood) + " calls";
      return;
    }
    out["flood_ms"] = f["ms"];
    out["flood_messages"] = arrivals.stamps.size();

    eval(stream(std::min(4, params.pieces)));
    const json s = eval(stream(params.pieces));
    if (!s.contains("ms") || !s["ms"].is_number() || s["ms"].get<double>() <= 0) {
      out["error"] = "stream: " + s.dump();
      return;
    }
    out["bulk_mib_s"] = params.pieces / (s["ms"].get<double>() / 1000.0);
    out["bulk_last"] = s["last"];
  }();
  g_signal_remove_emission_hook(signal, hook);
  return out;
}

void print_result(const json& result) {
  std::printf("result %s\n", result.dump().c_str());
  std::fflush(stdout);
}

void start_watchdog(unsigned seconds) {
  g_timeout_add_seconds(
      seconds,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "the benchmark did not finish in time\n");
        std::_Exit(2);
      },
      nullptr);
}

}  // namespace bench
