// The generated access policy: its keys, and which callers its grants admit.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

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

nlohmann::json read_json(const char* path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

std::set<std::string> granted_keys() {
  const auto keys = policy().keys();
  return {keys.begin(), keys.end()};
}

// The keys compiled into the program are exactly the product's own commands of
// config/policy.json and the default list of each runtime group that it names.
TEST(Policy, KeysAreTheProductsCommandsAndTheCataloguesDefaultSets) {
  const auto source = read_json(POLICY_SOURCE);
  const auto catalogue = read_json(COMMAND_CATALOGUE);
  ASSERT_TRUE(source.is_object() && catalogue.is_object());
  std::set<std::string> expected;
  for (const auto& command : source.at("commands")) expected.insert(command.get<std::string>());
  ASSERT_FALSE(expected.empty());
  for (const auto& set : source.at("runtime_sets")) {
    const std::string name = set.get<std::string>();
    ASSERT_TRUE(name.starts_with("core:") && name.ends_with(":default")) << name;
    const std::string group = name.substr(5, name.size() - 5 - 8);
    ASSERT_TRUE(catalogue.at("groups").contains(group)) << name;
    const auto& defaults = catalogue["groups"][group].at("default");
    ASSERT_FALSE(defaults.empty()) << name;
    for (const auto& command : defaults)
      expected.insert("plugin:" + group + "|" + command.get<std::string>());
  }
  EXPECT_EQ(granted_keys(), expected);
}

// Commands that let a page close, hide, move or replace the window or its view, or wipe the
// user's data, are never granted, to the service's pages or the local ones: no default set of
// the catalogue may come to hold one. Each is a real command of the catalogue.
TEST(Policy, NeverGrantsCommandsThatTakeTheWindowFromItsUser) {
  const auto catalogue = read_json(COMMAND_CATALOGUE);
  ASSERT_TRUE(catalogue.is_object());
  const char* const never[] = {
      "plugin:window|create",
      "plugin:window|close",
      "plugin:window|destroy",
      "plugin:window|hide",
      "plugin:window|minimize",
      "plugin:window|set_fullscreen",
      "plugin:window|set_position",
      "plugin:window|set_size",
      "plugin:window|set_always_on_top",
      "plugin:window|set_decorations",
      "plugin:window|start_dragging",
      "plugin:webview|create_webview",
      "plugin:webview|create_webview_window",
      "plugin:webview|webview_close",
      "plugin:webview|navigate",
      "plugin:webview|reparent",
      "plugin:webview|clear_all_browsing_data",
      "plugin:webview|print",
      "plugin:app|app_hide",
      "plugin:app|set_dock_visibility",
  };
  const auto keys = granted_keys();
  const auto service = shell::url::parse("https://app.fomel.io/app/wealth?standalone=1");
  ASSERT_TRUE(service.ok());
  shell::policy::Caller local{"main", "main"};
  local.local = true;
  shell::policy::Caller remote{"main", "main"};
  remote.url = &*service;
  for (const std::string key : never) {
    SCOPED_TRACE(key);
    const std::string group = key.substr(7, key.find('|') - 7);
    const std::string command = key.substr(key.find('|') + 1);
    const auto& commands = catalogue.at("groups").at(group).at("commands");
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end())
        << "not a command of the catalogue";
    EXPECT_FALSE(keys.contains(key));
    EXPECT_FALSE(policy().admits(key, local));
    EXPECT_FALSE(policy().admits(key, remote));
  }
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
