// The running download's line of the notice: sizes, the smoothed rate and the time left, with
// the texts of error_page.h and Persian digits for the Persian desktop.

#include "shell/runtime/download_progress.h"

#include <cmath>
#include <cstdio>

#include "shell/runtime/texts.h"

namespace shell {
namespace {

// Digits (and the decimal point) as the language writes them.
std::string localized_number(const std::string& ascii, UiLanguage language) {
  if (language != UiLanguage::Persian) return ascii;
  static constexpr const char* kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string out;
  for (const char c : ascii) {
    if (c >= '0' && c <= '9') {
      out += kDigits[c - '0'];
    } else if (c == '.') {
      out += "٫";  // the Persian decimal separator
    } else {
      out += c;
    }
  }
  return out;
}

std::string number(double value, int decimals, UiLanguage language) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return localized_number(text, language);
}

}  // namespace

std::string format_size(std::uint64_t bytes, UiLanguage language) {
  if (bytes < 1000) {
    return fill_text(ui_text(UiText::SizeBytes, language),
                     {localized_number(std::to_string(bytes), language)});
  }
  struct Unit {
    double size;
    UiText text;
  };
  static constexpr Unit kUnits[] = {{1e3, UiText::SizeKilobytes},
                                    {1e6, UiText::SizeMegabytes},
                                    {1e9, UiText::SizeGigabytes}};
  const auto value = static_cast<double>(bytes);
  // The largest unit that leaves at least 1 once rounded; 999,950 bytes is "1.0 MB", not
  // "1000.0 kB".
  std::size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && value >= kUnits[unit + 1].size * 0.99995) ++unit;
  return fill_text(ui_text(kUnits[unit].text, language),
                   {number(value / kUnits[unit].size, 1, language)});
}

std::string format_time_left(double seconds, UiLanguage language) {
  if (!(seconds >= 0)) seconds = 0;  // NaN too
  if (seconds < 5) return ui_text(UiText::FewSecondsLeft, language);
  // Rounded up in the largest unit that is at least one; 59.5 seconds is "1 minute left".
  const auto up = [&](double unit) {
    return static_cast<std::uint64_t>(std::ceil(seconds / unit - 1e-9));
  };
  struct Span {
    std::uint64_t count;
    UiText one, many;
  };
  Span span{up(1), UiText::OneSecondLeft, UiText::SecondsLeft};
  if (span.count >= 60) span = {up(60), UiText::OneMinuteLeft, UiText::MinutesLeft};
  if (span.count >= 60 && span.many == UiText::MinutesLeft)
    span = {up(3600), UiText::OneHourLeft, UiText::HoursLeft};
  if (span.count == 1) return ui_text(span.one, language);
  return fill_text(ui_text(span.many, language),
                   {localized_number(std::to_string(span.count), language)});
}

void RateMeter::add(double seconds, std::uint64_t received) {
  if (!started_) {
    started_ = true;
    last_seconds_ = seconds;
    last_received_ = received;
    return;
  }
  const double span = seconds - last_seconds_;
  if (span <= 0 || received < last_received_) return;  // out of order: nothing to learn
  const double recent = static_cast<double>(received - last_received_) / span;
  // The first second's rate is the plain average; after it, each sample weighs by its span.
  if (measured_ < kWarmUp) {
    rate_ = (rate_ * measured_ + recent * span) / (measured_ + span);
  } else {
    const double weight = 1 - std::exp2(-span / kHalfLife);
    rate_ += (recent - rate_) * weight;
  }
  measured_ += span;
  last_seconds_ = seconds;
  last_received_ = received;
}

std::string progress_line(std::uint64_t received, std::uint64_t total, double bytes_per_second,
                          UiLanguage language) {
  const std::string got = format_size(received, language);
  if (total == 0) return got;
  // A server that sends more than it promised: the size is what arrived.
  if (received > total) total = received;
  const std::string of = format_size(total, language);
  if (bytes_per_second <= 0 || received >= total)
    return fill_text(ui_text(UiText::ReceivedOfTotal, language), {got, of});
  const double left = static_cast<double>(total - received) / bytes_per_second;
  return fill_text(ui_text(UiText::ReceivedOfTotalTimeLeft, language),
                   {got, of, format_time_left(left, language)});
}

double progress_fraction(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  return received >= total ? 1.0 : static_cast<double>(received) / static_cast<double>(total);
}

}  // namespace shell
