// Start-up failures end the process with one line on standard error and an abort.

#include <gtest/gtest.h>

#include <csignal>

#include "main/setup.h"

namespace {

TEST(StartupDeathTest, InvalidRemoteStartAddressAbortsBeforeAnyWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* address;
    const char* message;  // regular expression of the whole line
  } cases[] = {
      {"httpx", "^invalid FOMEL_PANEL_URL: [a-z].*\n$"},
      {"https://", "^invalid FOMEL_PANEL_URL: [a-z].*\n$"},
      {"http://exa mple.com/", "^invalid FOMEL_PANEL_URL: [a-z].*\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EXIT(
        {
          shell::App app;
          (void)fomel::setup(app, {c.address, "t"});
        },
        testing::KilledBySignal(SIGABRT), c.message);
  }
}

}  // namespace
