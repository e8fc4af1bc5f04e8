#pragma once
// What the download notice says of a download while it runs, from its figures alone: the bytes
// received (and of how many, when the size is known), the time left estimated from the recent
// rate, in the runtime's language (Persian with Persian digits). No toolkit: the notice calls
// these and shows the line.

#include <cstdint>
#include <string>

#include "shell/runtime/ui_language.h"

namespace shell {

// Sizes in decimal units as the desktop's file manager shows them: "812 bytes", "1.5 kB",
// "12.3 MB", "1.2 GB".
std::string format_size(std::uint64_t bytes, UiLanguage language);

// "a few seconds left", "40 seconds left", "3 minutes left", "2 hours left" (rounded up, so that
// the estimate never promises less than it takes).
std::string format_time_left(double seconds, UiLanguage language);

// The transfer rate, smoothed so that one slow or fast moment does not throw the estimate: each
// sample moves the rate a part of the way towards the rate since the last sample, more the longer
// the time between them.
class RateMeter {
 public:
  // `seconds` since the download started, `received` bytes so far; samples in time order.
  void add(double seconds, std::uint64_t received);
  // Bytes a second; 0 before there is a second's worth of samples.
  double bytes_per_second() const { return measured_ >= kWarmUp ? rate_ : 0; }

 private:
  static constexpr double kWarmUp = 1.0;    // seconds measured before any estimate
  static constexpr double kHalfLife = 3.0;  // seconds after which a sample counts half
  double last_seconds_ = 0;
  std::uint64_t last_received_ = 0;
  double measured_ = 0;
  double rate_ = 0;
  bool started_ = false;
};

// The line under a running download's name: "3.4 MB of 100 MB, 2 minutes left", "3.4 MB of
// 100 MB" before there is a rate, "3.4 MB" when the size is unknown (`total` 0).
std::string progress_line(std::uint64_t received, std::uint64_t total, double bytes_per_second,
                          UiLanguage language);

// The fraction done, for the row's bar; below 0 when the size is unknown.
double progress_fraction(std::uint64_t received, std::uint64_t total);

}  // namespace shell
