// The start-address decision: only an exact "http" prefix means remote.

#include "main/start_address.h"

#include <gtest/gtest.h>

namespace {

TEST(StartAddress, Decision) {
  struct Case {
    const char* start;
    bool ok;
    bool embedded;
    const char* address;
  } cases[] = {
      {"https://app.fomel.io/app/wealth?standalone=1", true, false,
       "https://app.fomel.io/app/wealth?standalone=1"},
      {"http://localhost:8080/app/wealth?standalone=1", true, false,
       "http://localhost:8080/app/wealth?standalone=1"},
      {"https://APP.Fomel.io", true, false, "https://app.fomel.io/"},
      {"HTTPS://app.fomel.io/", true, true, "index.html"},
      {"", true, true, "index.html"},
      {"htt", true, true, "index.html"},
      {"file:///etc/passwd", true, true, "index.html"},
      {" https://app.fomel.io/", true, true, "index.html"},
      {"httpx", false, false, ""},
      {"http", false, false, ""},
      {"https://", false, false, ""},
      {"http://[::1/", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    auto r = fomel::decide_window_address(c.start);
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? r->address : r.error());
    if (!c.ok) {
      EXPECT_FALSE(r.error().empty());
      continue;
    }
    EXPECT_EQ(r->embedded, c.embedded);
    EXPECT_EQ(r->address, c.address);
  }
}

}  // namespace
