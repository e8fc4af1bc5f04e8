// Starts the shell's start-up program and the minimal WebKitGTK program alternately and compares
// the time from process start to the page's load-finished, and the UI process's resident memory
// at that moment.
//
//   bench_startup [runs of each, default 10]

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "shell/result.h"

namespace {

using bench::median;

struct Sample {
  double ms = 0;       // process start to load-finished
  double rss_mib = 0;  // VmRSS at load-finished
};

// One start of `program`. The start time is taken just before the process is created; the
// program reports the monotonic clock at its load-finished.
shell::Result<Sample> start_once(const char* program) {
  const char* argv[] = {program, nullptr};
  GError* error = nullptr;
  const gint64 started = g_get_monotonic_time();
  GSubprocess* child = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!child) {
    std::string reason = error->message;
    g_error_free(error);
    return shell::make_error(std::string(program) + ": " + reason);
  }
  char* out = nullptr;
  const bool ok = g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, nullptr, &error);
  const bool exited_well =
      ok && g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0;
  g_object_unref(child);
  std::string text = out ? out : "";
  g_free(out);
  if (!ok) {
    std::string reason = error->message;
    g_error_free(error);
    return shell::make_error(std::string(program) + ": " + reason);
  }
  std::istringstream in(text);
  std::string word;
  long long loaded = 0;
  long rss_kib = -1;
  if (!exited_well || !(in >> word >> loaded >> rss_kib) || word != "loaded" || rss_kib < 0) {
    return shell::make_error(std::string(program) + " did not report a load: `" + text + "`");
  }
  return Sample{static_cast<double>(loaded - started) / 1000.0, rss_kib / 1024.0};
}

struct Series {
  const char* name;
  const char* program;
  std::vector<double> ms, rss;
};

void print(const Series& s) {
  const auto [lo, hi] = std::minmax_element(s.ms.begin(), s.ms.end());
  std::printf(
      "%-8s start to load-finished: median %7.1f ms (min %7.1f, max %7.1f)   "
      "UI-process VmRSS: median %6.1f MiB   (n=%zu)\n",
      s.name, median(s.ms), *lo, *hi, median(s.rss), s.ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Series shell_series{"shell", STARTUP_SHELL, {}, {}};
  Series minimal{"minimal", STARTUP_MINIMAL, {}, {}};

  // One uncounted start of each, so that neither pays alone for a cold file cache.
  for (const Series* s : {&shell_series, &minimal}) {
    if (auto r = start_once(s->program); !r) {
      std::fprintf(stderr, "bench_startup: %s\n", r.error().c_str());
      return 1;
    }
  }
  for (int i = 0; i < runs; ++i) {
    // Alternate, and swap who goes first each round, so that drift hits both alike.
    Series* order[2] = {&shell_series, &minimal};
    if (i % 2) std::swap(order[0], order[1]);
    for (Series* s : order) {
      auto r = start_once(s->program);
      if (!r) {
        std::fprintf(stderr, "bench_startup: %s\n", r.error().c_str());
        return 1;
      }
      s->ms.push_back(r->ms);
      s->rss.push_back(r->rss_mib);
    }
  }

  std::printf("starts of each: %d, alternating, after one uncounted start of each\n", runs);
  print(minimal);
  print(shell_series);
  std::printf("ratio shell/minimal of median start to load-finished: %.3f   (target <= 1.10)\n",
              median(shell_series.ms) / median(minimal.ms));
  std::printf("UI-process VmRSS shell - minimal: %+.1f MiB   (target <= 10 MiB)\n",
              median(shell_series.rss) - median(minimal.rss));
  return 0;
}
