#include "main/update/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "main/update/path_text.h"

namespace fomel::update {
namespace {

TEST(ProgressPercent, RoundsHalvesUpAndCaps) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t received, total;
    std::int32_t percent;
  } cases[] = {
      {0, 0, -1},        {5, 0, -1},      {0, 1000, 0},      {4, 1000, 0}, {5, 1000, 1},
      {995, 1000, 100},  {994, 1000, 99}, {1, 8, 13},        {1, 40, 3},   {1000, 1000, 100},
      {1200, 1000, 100}, {kMax, 1, 100},  {kMax, kMax, 100}, {1, kMax, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(ProgressPayload, IsCompactWithKeysInOrder) {
  EXPECT_EQ(progress_payload(5, 1000), R"({"received":5,"total":1000,"percent":1})");
  EXPECT_EQ(progress_payload(18446744073709551615u, 0),
            R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

TEST(LossyUtf8, ReplacesEachBadSubpart) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"/tmp/a.deb", "/tmp/a.deb"},
      {"/t\xc3\xa9/\xe2\x82\xac\xf0\x9f\x98\x80", "/t\xc3\xa9/\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},                              // cut short: one replacement
      {"\xe2\x82x", "\xef\xbf\xbdx"},                            //
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong lead, lone trail
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text);
}

}  // namespace
}  // namespace fomel::update
