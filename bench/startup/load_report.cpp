#include "load_report.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

void report_loaded() {
  // g_get_monotonic_time is CLOCK_MONOTONIC, which the runner reads too before it starts us.
  const gint64 now = g_get_monotonic_time();
  std::printf("loaded %lld %ld\n", static_cast<long long>(now), rss_kib());
  std::fflush(stdout);
}

void start_watchdog(unsigned seconds) {
  g_timeout_add_seconds(
      seconds,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "the page did not load in time\n");
        std::_Exit(2);
      },
      nullptr);
}
