#include "main/update/stream_progress.h"

namespace fomel::update {

void report_stream_progress(const shell::AppHandle& app, std::uint64_t received,
                            std::uint64_t total) {
  // A stream past its total is complete as far as the dock can tell; install judges the size.
  if (total == 0 || received >= total) return end_stream_progress(app);
  app.show_progress(kStreamTask, static_cast<double>(received) / static_cast<double>(total));
}

void end_stream_progress(const shell::AppHandle& app) { app.end_progress(kStreamTask); }

}  // namespace fomel::update
