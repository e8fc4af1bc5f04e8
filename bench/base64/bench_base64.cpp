// Our base64 decoder against GLib's on 1 MiB of data, as one long line (the page's pieces) and
// wrapped at 76 characters; prints how many times faster ours is.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "main/update/base64.h"

namespace {

constexpr std::size_t kBytes = 1 << 20;

std::string encoded(bool wrapped) {
  std::mt19937 rng(7);
  std::string data(kBytes, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string result = text;
  g_free(text);
  if (wrapped) {
    std::string lines;
    for (std::size_t i = 0; i < result.size(); i += 76) lines += result.substr(i, 76) + "\n";
    result = lines;
  }
  return result;
}

void ours(benchmark::State& state) {
  const std::string text = encoded(state.range(0) != 0);
  for (auto _ : state) {
    auto bytes = fomel::update::decode_base64(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void glib(benchmark::State& state) {
  const std::string text = encoded(state.range(0) != 0);
  for (auto _ : state) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

BENCHMARK(ours)->ArgName("wrapped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(glib)->ArgName("wrapped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* arg : {"wrapped:0", "wrapped:1"}) {
      const auto o = times_.find(std::string("ours/") + arg);
      const auto g = times_.find(std::string("glib/") + arg);
      if (o == times_.end() || g == times_.end() || o->second <= 0) continue;
      std::printf("%s: ours is %.2fx as fast as g_base64_decode\n", arg, g->second / o->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
