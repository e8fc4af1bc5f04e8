// The download notice's running line without a display: sizes in both languages, the time left
// rounded up, the smoothed rate through a stall and a burst, and the texts' fill that never reads
// a file name as a pattern.

#include <gtest/gtest.h>

#include "shell/runtime/download_progress.h"
#include "shell/runtime/texts.h"

namespace {

using shell::UiLanguage;

TEST(DownloadProgress, SizesInBothLanguages) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
    const char* persian;
  };
  const Case cases[] = {
      {0, "0 bytes", "۰ بایت"},
      {999, "999 bytes", "۹۹۹ بایت"},
      {1000, "1.0 kB", "۱٫۰ کیلوبایت"},
      {1549, "1.5 kB", "۱٫۵ کیلوبایت"},
      {999'949, "999.9 kB", "۹۹۹٫۹ کیلوبایت"},
      // Would round to 1000.0 kB: the next unit instead.
      {999'950, "1.0 MB", "۱٫۰ مگابایت"},
      {104'857'600, "104.9 MB", "۱۰۴٫۹ مگابایت"},
      {3'200'000'000, "3.2 GB", "۳٫۲ گیگابایت"},
      {5'000'000'000'000, "5000.0 GB", "۵۰۰۰٫۰ گیگابایت"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::format_size(c.bytes, UiLanguage::English), c.english) << c.bytes;
    EXPECT_EQ(shell::format_size(c.bytes, UiLanguage::Persian), c.persian) << c.bytes;
  }
}

TEST(DownloadProgress, TimeLeftRoundsUpInTheLargestWholeUnit) {
  struct Case {
    double seconds;
    const char* english;
    const char* persian;
  };
  const Case cases[] = {
      {-1, "a few seconds left", "چند ثانیه مانده"},
      {4.9, "a few seconds left", "چند ثانیه مانده"},
      {5, "5 seconds left", "۵ ثانیه مانده"},
      {40.2, "41 seconds left", "۴۱ ثانیه مانده"},
      {59.5, "1 minute left", "۱ دقیقه مانده"},
      {60, "1 minute left", "۱ دقیقه مانده"},
      {61, "2 minutes left", "۲ دقیقه مانده"},
      {3540, "59 minutes left", "۵۹ دقیقه مانده"},
      {3599, "1 hour left", "۱ ساعت مانده"},
      {3600, "1 hour left", "۱ ساعت مانده"},
      {3601, "2 hours left", "۲ ساعت مانده"},
      {100000, "28 hours left", "۲۸ ساعت مانده"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::format_time_left(c.seconds, UiLanguage::English), c.english) << c.seconds;
    EXPECT_EQ(shell::format_time_left(c.seconds, UiLanguage::Persian), c.persian) << c.seconds;
  }
}

TEST(DownloadProgress, LineWithAndWithoutTheSizeAndTheRate) {
  struct Case {
    std::uint64_t received, total;
    double rate;
    const char* english;
    const char* persian;
  };
  const Case cases[] = {
      {3'400'000, 0, 1e6, "3.4 MB", "۳٫۴ مگابایت"},
      {3'400'000, 100'000'000, 0, "3.4 MB of 100.0 MB", "۳٫۴ مگابایت از ۱۰۰٫۰ مگابایت"},
      {3'400'000, 100'000'000, 1e6, "3.4 MB of 100.0 MB, 2 minutes left",
       "۳٫۴ مگابایت از ۱۰۰٫۰ مگابایت، ۲ دقیقه مانده"},
      {100'000'000, 100'000'000, 1e6, "100.0 MB of 100.0 MB",
       "۱۰۰٫۰ مگابایت از ۱۰۰٫۰ مگابایت"},
      // More than promised: the size is what came.
      {2000, 1000, 10, "2.0 kB of 2.0 kB", "۲٫۰ کیلوبایت از ۲٫۰ کیلوبایت"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::progress_line(c.received, c.total, c.rate, UiLanguage::English), c.english);
    EXPECT_EQ(shell::progress_line(c.received, c.total, c.rate, UiLanguage::Persian), c.persian);
  }
  EXPECT_LT(shell::progress_fraction(5, 0), 0);
  EXPECT_DOUBLE_EQ(shell::progress_fraction(25, 100), 0.25);
  EXPECT_DOUBLE_EQ(shell::progress_fraction(200, 100), 1.0);
}

TEST(DownloadProgress, RateWaitsASecondThenFollowsWithoutJumping) {
  shell::RateMeter meter;
  meter.add(0, 0);
  meter.add(0.5, 500'000);
  EXPECT_EQ(meter.bytes_per_second(), 0) << "an estimate from half a second";
  meter.add(1.0, 1'000'000);
  EXPECT_DOUBLE_EQ(meter.bytes_per_second(), 1e6);
  // Out of order and repeated samples teach nothing.
  meter.add(0.9, 2'000'000);
  meter.add(1.0, 1'000'000);
  EXPECT_DOUBLE_EQ(meter.bytes_per_second(), 1e6);
  // A stall of one second takes the rate down a fifth of the way, not to nothing.
  meter.add(2.0, 1'000'000);
  const double after_stall = meter.bytes_per_second();
  EXPECT_GT(after_stall, 0.7e6);
  EXPECT_LT(after_stall, 0.85e6);
  // A steady new rate is reached in the end.
  double t = 2.0;
  std::uint64_t got = 1'000'000;
  for (int i = 0; i < 60; ++i) meter.add(t += 0.5, got += 2'000'000);
  EXPECT_NEAR(meter.bytes_per_second(), 4e6, 0.01e6);
}

TEST(RuntimeTexts, FillTakesValuesInOrderAndNeverAsPatterns) {
  struct Case {
    const char* pattern;
    std::vector<std::string_view> values;
    const char* filled;
  };
  const Case cases[] = {
      {"%s of %s", {"1 kB", "2 kB"}, "1 kB of 2 kB"},
      {"Downloaded “%s”", {"100%s.csv"}, "Downloaded “100%s.csv”"},
      {"%s از %s", {"۱", "۲"}, "۱ از ۲"},
      {"no fields", {"x"}, "no fields"},
      {"%s and %s", {"one"}, "one and %s"},
  };
  for (const Case& c : cases) {
    std::string filled;
    if (c.values.size() == 1) filled = shell::fill_text(c.pattern, {c.values[0]});
    if (c.values.size() == 2) filled = shell::fill_text(c.pattern, {c.values[0], c.values[1]});
    EXPECT_EQ(filled, c.filled) << c.pattern;
  }
}

}  // namespace
