// The generated access policy: its keys, and which callers its grants admit.

#include <gtest/gtest.h>

#include "shell/policy/caller.h"
#include "shell/runtime/app_context.h"
#include "shell/url/url.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

const shell::policy::AccessPolicy& policy() {
  static auto context = shell::build_app_context(fomel::generated::app_context_source);
  EXPECT_TRUE(context.ok()) << context.error();
  return *context.value()->policy;
}

TEST(Policy, KeysAreTheSixCommandsAndTheRuntimeDefaultSets) {
  const auto keys = policy().keys();
  EXPECT_EQ(keys.size(), 98u);
  std::map<std::string, int> per_group;
  int own = 0;
  for (std::string_view key : keys) {
    if (key.starts_with("plugin:")) {
      per_group[std::string(key.substr(7, key.find('|') - 7))]++;
    } else {
      ++own;
    }
  }
  EXPECT_EQ(own, 6);
  const std::map<std::string, int> expected{{"app", 8},   {"event", 4},   {"image", 5},
                                            {"menu", 22}, {"path", 8},    {"resources", 1},
                                            {"tray", 12}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_group, expected);
}

TEST(Policy, GrantsByWindowAndOrigin) {
  struct Case {
    const char* key;
    const char* window;
    const char* url;  // null: a local page
    bool admitted;
  } cases[] = {
      {"tts_speak", "main", nullptr, true},
      {"tts_speak", "main", "https://app.fomel.io/app/wealth?standalone=1", true},
      {"fomel_update_chunk", "main", "https://a.b.c.fomel.io/x#y", true},
      {"plugin:window|is_maximized", "main", "https://app.fomel.io/", true},
      {"plugin:window|close", "main", "https://app.fomel.io/", false},
      {"plugin:window|close", "main", nullptr, false},
      {"tts_speak", "other", nullptr, false},
      {"tts_speak", "other", "https://app.fomel.io/", false},
      {"tts_speak", "main", "http://app.fomel.io/", false},
      {"tts_speak", "main", "https://fomel.io/", false},
      {"tts_speak", "main", "https://evilfomel.io/", false},
      {"tts_speak", "main", "https://app.fomel.io.evil.com/", false},
      {"tts_speak", "main", "https://app.fomel.io:444/", false},
      {"tts_speak", "main", "wss://app.fomel.io/", false},
      {"Tts_speak", "main", nullptr, false},
      {"made_up", "main", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.window + " " + (c.url ? c.url : "local"));
    shell::policy::Caller caller{c.window, c.window};
    std::optional<shell::url::Url> url;
    if (c.url) {
      auto parsed = shell::url::parse(c.url);
      ASSERT_TRUE(parsed.ok());
      url = *parsed;
      caller.url = &*url;
    } else {
      caller.local = true;
    }
    EXPECT_EQ(policy().admits(c.key, caller), c.admitted);
  }
  EXPECT_EQ(shell::policy::AccessPolicy::refusal("tts_speak"),
            "Command tts_speak not allowed by ACL");
}

TEST(Policy, LabelGlobs) {
  using shell::policy::glob_match;
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "Main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("ma*n", "maaaain"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_FALSE(glob_match("m?in", "min"));
}

}  // namespace

namespace {

TEST(Caller, IdentifiedFromTheDocumentsOwnReport) {
  const std::string local = "shell://localhost";
  struct Case {
    const char* href;
    const char* origin;
    std::vector<std::string> ancestors;
    bool local;
    const char* url;  // the remote address identified, or null
  } cases[] = {
      {"shell://localhost/index.html", "shell://localhost", {}, true, nullptr},
      {"shell://localhost/index.html", "shell://localhost", {"shell://localhost"}, true, nullptr},
      // Any page may frame a local page; framed by a remote page it is not local.
      {"shell://localhost/index.html",
       "shell://localhost",
       {"https://evil.example"},
       false,
       nullptr},
      {"shell://localhost/index.html", "null", {}, false, nullptr},
      {"shell://localhostevil/x", "shell://localhost", {}, false, nullptr},
      {"https://app.fomel.io/app/wealth?standalone=1",
       "https://app.fomel.io",
       {},
       false,
       "https://app.fomel.io/app/wealth?standalone=1"},
      {"https://app.fomel.io:8443/",
       "https://app.fomel.io:8443",
       {"https://x.example"},
       false,
       "https://app.fomel.io:8443/"},
      // A sandboxed frame at the service's address has an opaque origin.
      {"https://app.fomel.io/", "null", {"https://app.fomel.io"}, false, nullptr},
      // srcdoc frames inherit their parent's origin but their address is about:srcdoc.
      {"about:srcdoc", "https://app.fomel.io", {"https://app.fomel.io"}, false, nullptr},
      {"data:text/html,x", "null", {}, false, nullptr},
      {"https://app.fomel.io/", "https://evil.example", {}, false, nullptr},
      {"not a url", "https://app.fomel.io", {}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.href) + " " + c.origin);
    auto caller = shell::policy::identify_caller(c.href, c.origin, c.ancestors, local);
    EXPECT_EQ(caller.local, c.local);
    if (c.url) {
      ASSERT_TRUE(caller.url.has_value());
      EXPECT_EQ(caller.url->href(), c.url);
    } else {
      EXPECT_FALSE(caller.url.has_value());
    }
  }
}

// A document in an inner frame is admitted only when every frame above it would be admitted in
// the same window: the service's page framed by a foreign page gains nothing from its own origin.
TEST(Caller, FramedDocumentsNeedAdmittedAncestors) {
  const std::string local = "shell://localhost";
  const std::string service = "https://app.fomel.io/app/wealth?standalone=1";
  struct Case {
    std::string href;
    const char* origin;
    std::vector<std::string> ancestors;  // nearest first
    const char* window;
    bool admitted;
  } cases[] = {
      {service, "https://app.fomel.io", {}, "main", true},
      {service, "https://app.fomel.io", {"https://app.fomel.io"}, "main", true},
      {service,
       "https://app.fomel.io",
       {"https://www.fomel.io", "https://a.b.fomel.io"},
       "main",
       true},
      {service, "https://app.fomel.io", {"shell://localhost"}, "main", true},
      {service, "https://app.fomel.io", {"https://evil.example"}, "main", false},
      {service,
       "https://app.fomel.io",
       {"https://app.fomel.io", "https://evil.example"},
       "main",
       false},
      {service, "https://app.fomel.io", {"null"}, "main", false},
      {service, "https://app.fomel.io", {"http://app.fomel.io"}, "main", false},
      {service, "https://app.fomel.io", {"https://app.fomel.io:8443"}, "main", false},
      {service, "https://app.fomel.io", {"https://fomel.io"}, "main", false},
      // Ancestor origins arrive serialised; any other form is not an origin and matches nothing.
      {service, "https://app.fomel.io", {"https://APP.fomel.io"}, "main", false},
      {service, "https://app.fomel.io", {"https://app.fomel.io/app"}, "main", false},
      {service, "https://app.fomel.io", {""}, "main", false},
      {service, "https://app.fomel.io", {"https://app.fomel.io"}, "other", false},
      {"shell://localhost/index.html", "shell://localhost", {"shell://localhost"}, "main", true},
      {"shell://localhost/index.html",
       "shell://localhost",
       {"https://app.fomel.io"},
       "main",
       false},
  };
  for (const Case& c : cases) {
    std::string trace = c.href + " in " + c.window + " under";
    for (const auto& a : c.ancestors) trace += " " + (a.empty() ? "\"\"" : a);
    SCOPED_TRACE(trace);
    const auto origin = shell::policy::identify_caller(c.href, c.origin, c.ancestors, local);
    const shell::policy::Caller caller{c.window, c.window, origin.local,
                                       origin.url ? &*origin.url : nullptr, origin.ancestors};
    EXPECT_EQ(policy().admits("tts_speak", caller), c.admitted);
    EXPECT_EQ(policy().admits("plugin:app|version", caller), c.admitted);
  }
}

}  // namespace
