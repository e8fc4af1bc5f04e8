// The command channel against a minimal WebKitGTK program, side by side in one run: each round
// starts both programs one after the other (swapping which goes first every round), each runs the
// same three workloads in its own fresh process and web view, and the figures are compared as
// ratios of the medians over the rounds.
//
//   bench_channel [rounds, 12] [round trips, 2000] [warm-up, 300] [pieces, 64] [flood, 10000]

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_common.h"

namespace {

using bench::median;
using nlohmann::json;

// One run of `program`; its result line as JSON, or {"error": …}.
json run_once(const char* program, const std::vector<std::string>& args) {
  std::vector<const char*> argv{program};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!child) {
    json e = {{"error", std::string(program) + ": " + error->message}};
    g_error_free(error);
    return e;
  }
  char* out = nullptr;
  const bool ok = g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, nullptr, &error);
  const bool exited_well =
      ok && g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0;
  g_object_unref(child);
  if (error) g_error_free(error);
  const std::string text = out ? out : "";
  g_free(out);
  const auto at = text.rfind("result ");
  json result = at == std::string::npos ? json() : json::parse(text.substr(at + 7), nullptr, false);
  if (!exited_well || !result.is_object() || result.contains("error")) {
    return {{"error", std::string(program) + " failed: " + text}};
  }
  return result;
}

struct Series {
  const char* name;
  const char* program;
  std::vector<double> p50, p99, bulk, flood;
};

constexpr const char* kFigures[] = {"rt_p50_us", "rt_p99_us", "bulk_mib_s", "flood_ms"};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  std::vector<std::string> args;
  for (int i = 2; i < argc && i <= 5; ++i) args.emplace_back(argv[i]);

  Series shell_series{"shell", CHANNEL_SHELL, {}, {}, {}, {}};
  Series minimal{"minimal", CHANNEL_MINIMAL, {}, {}, {}, {}};
  for (int r = 0; r < rounds; ++r) {
    Series* order[2] = {&shell_series, &minimal};
    if (r % 2) std::swap(order[0], order[1]);
    for (Series* s : order) {
      const json result = run_once(s->program, args);
      if (result.contains("error")) {
        std::fprintf(stderr, "bench_channel: %s\n", result["error"].get<std::string>().c_str());
        return 1;
      }
      std::vector<double>* into[] = {&s->p50, &s->p99, &s->bulk, &s->flood};
      for (size_t f = 0; f < 4; ++f) into[f]->push_back(result[kFigures[f]].get<double>());
      std::printf(
          "round %2d %-7s  round trip p50 %6.1f us  p99 %7.1f us   stream %6.1f MiB/s"
          "   flood %7.1f ms\n",
          r + 1, s->name, s->p50.back(), s->p99.back(), s->bulk.back(), s->flood.back());
      std::fflush(stdout);
    }
  }

  std::printf("\nmedians over %d rounds, each program in its own process, alternating:\n", rounds);
  for (const Series* s : {&minimal, &shell_series}) {
    std::printf(
        "%-8s round trip p50 %6.1f us  p99 %7.1f us   stream %6.1f MiB/s   flood %7.1f ms\n",
        s->name, median(s->p50), median(s->p99), median(s->bulk), median(s->flood));
  }
  std::printf(
      "ratio shell/minimal: round trip p50 %.3f (target <= 1.25), p99 %.3f (target <= 1.5)\n",
      median(shell_series.p50) / median(minimal.p50),
      median(shell_series.p99) / median(minimal.p99));
  std::printf(
      "ratio shell/minimal: stream rate %.3f (target >= 0.8), flood time %.3f (target <= "
      "1.5)\n",
      median(shell_series.bulk) / median(minimal.bulk),
      median(shell_series.flood) / median(minimal.flood));
  return 0;
}
