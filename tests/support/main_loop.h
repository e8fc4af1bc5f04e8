#pragma once
// Waiting in a test for what the default main context delivers: children reaped, answers given
// from the main loop.

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace fomel::testing {

// Runs the default main context until `done` holds or `limit` passes; whether `done` came to hold.
inline bool iterate_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace fomel::testing
