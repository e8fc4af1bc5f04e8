// Start-up failures end the process with one line on standard error and an abort.

#include <gtest/gtest.h>

#include <csignal>

#include "fomel/identity.h"
#include "main/setup.h"
#include "shell/runtime/app_context.h"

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

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

// The setup step itself: start addresses that are not remote open the embedded page.
TEST(Setup, NonRemoteStartAddressesOpenTheEmbeddedPage) {
  auto context = shell::build_app_context(fomel::generated::app_context_source);
  ASSERT_TRUE(context.ok()) << context.error();
  for (const char* start :
       {"", "HTTPS://app.fomel.io/app/wealth?standalone=1", "file:///etc/passwd"}) {
    SCOPED_TRACE(start);
    shell::App app;
    // As the harness runs the app: another copy of the program on the session bus must not
    // take the start over.
    app.set_single_instance(false);
    std::string loaded;
    app.set_load_observer([&](std::string_view window, std::string_view uri) {
      EXPECT_EQ(window, "main");
      loaded = uri;
      app.handle().request_exit(0);
    });
    app.set_setup([&](shell::App& a) { return fomel::setup(a, {start, fomel::identity::kTitle}); });
    const shell::RunOutcome outcome = app.run(*context);
    EXPECT_FALSE(outcome.failed_stage.has_value()) << outcome.error;
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(loaded, "shell://localhost/index.html");
  }
}

}  // namespace
