// The URL Pattern Standard's conformance table, for the patterns given as one constructor string
// (with an optional base URL string and options), matched against URL strings.
//
// The table's pathname-only init-object patterns ({pathname: "/foo/:bar"}) are run as well, each
// written as the constructor string "https://example.com" + pathname and matched against
// "https://example.com" + the input's pathname: they hold most of the table's path syntax.
//
// Knowingly not run:
// - other patterns given as an init object: this matcher is built from constructor strings only;
// - inputs given as an init object, and relative inputs given with a base URL: exec() takes an
//   absolute URL (the URL parser resolves no relative references);
// - options placed before the base URL: that is a fault of the script binding's argument order,
//   which this interface has no way to express.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/url/url.h"
#include "shell/urlpattern/url_pattern.h"

namespace {

using nlohmann::json;
using shell::urlpattern::ComponentMatch;
using shell::urlpattern::MatchResult;
using shell::urlpattern::UrlPattern;

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

struct WptCase {
  std::size_t index = 0;
  json entry;
};

std::vector<WptCase> constructor_string_cases() {
  std::ifstream in(URLPATTERN_TEST_DATA);
  const json all = json::parse(in);
  std::vector<WptCase> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const json& e = all[i];
    if (e.is_object() && e["pattern"].is_array() && !e["pattern"].empty() &&
        e["pattern"][0].is_string()) {
      out.push_back({i, e});
    }
  }
  return out;
}

void PrintTo(const WptCase& c, std::ostream* os) { *os << c.entry["pattern"].dump(); }

class WptConstructorString : public testing::TestWithParam<WptCase> {};

std::string pattern_component(const UrlPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const ComponentMatch& match_component(const MatchResult& m, std::string_view name) {
  if (name == "protocol") return m.protocol;
  if (name == "username") return m.username;
  if (name == "password") return m.password;
  if (name == "hostname") return m.hostname;
  if (name == "port") return m.port;
  if (name == "pathname") return m.pathname;
  if (name == "search") return m.search;
  return m.hash;
}

bool listed(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const json& c : entry[key]) {
    if (c == component) return true;
  }
  return false;
}

// What the conformance harness expects of a component the case does not spell out: empty when
// listed as exactly empty, else the base URL's value (except the credentials), else "*".
std::string expected_pattern_component(const json& entry,
                                       const std::optional<shell::url::Url>& base,
                                       std::string_view name) {
  const json& obj = entry["expected_obj"];
  if (obj.contains(name)) return obj[std::string(name)];
  if (listed(entry, "exactly_empty_components", name)) return "";
  if (base && name != "username" && name != "password") {
    if (name == "protocol") return base->scheme;
    if (name == "hostname") return base->hostname();
    if (name == "port") return base->port_string();
    if (name == "pathname") return base->pathname();
    if (name == "search") return base->query.value_or("");
    if (name == "hash") return base->fragment.value_or("");
  }
  return "*";
}

TEST_P(WptConstructorString, CompilesAndMatches) {
  const json& e = GetParam().entry;
  const json& args = e["pattern"];
  SCOPED_TRACE("case " + std::to_string(GetParam().index) + ": " + args.dump());

  std::optional<std::string> base_text;
  bool ignore_case = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_string()) {
      if (i != 1) GTEST_SKIP() << "options before the base URL: a script binding's argument fault";
      base_text = args[i].get<std::string>();
    } else {
      ignore_case = args[i].value("ignoreCase", false);
    }
  }

  auto compiled = base_text
                      ? UrlPattern::compile(args[0].get<std::string>(), *base_text, ignore_case)
                      : UrlPattern::compile(args[0].get<std::string>(), {}, ignore_case);
  if (e["expected_obj"] == "error") {
    EXPECT_FALSE(compiled.ok()) << "the pattern should be refused";
    if (!compiled.ok()) {
      EXPECT_FALSE(compiled.error().empty());
    }
    return;
  }
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  const UrlPattern& pattern = *compiled;

  std::optional<shell::url::Url> base;
  if (base_text) {
    auto parsed = shell::url::parse(*base_text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    base = *parsed;
  }
  for (const char* name : kComponents) {
    EXPECT_EQ(pattern_component(pattern, name), expected_pattern_component(e, base, name))
        << "component " << name;
  }

  if (!e.contains("inputs")) return;
  const json& inputs = e["inputs"];
  if (inputs.size() != 1 || !inputs[0].is_string()) {
    GTEST_SKIP() << "init-object or relative input: exec() takes an absolute URL";
  }
  const std::string input = inputs[0];
  const auto result = pattern.exec(input);
  const json& expected = e["expected_match"];
  EXPECT_EQ(pattern.test(input), result.has_value());
  if (expected.is_null()) {
    EXPECT_FALSE(result.has_value()) << "should not match " << input;
    return;
  }
  ASSERT_TRUE(result.has_value()) << "should match " << input;
  ASSERT_EQ(result->inputs.size(), 1u);
  EXPECT_EQ(result->inputs[0], input);
  for (const char* name : kComponents) {
    json want = expected.contains(name) ? expected[name] : json();
    if (want.is_null()) {
      // Unnamed components match their empty input with the wildcard's group "0".
      want = {{"input", ""}, {"groups", json::object()}};
      if (!listed(e, "exactly_empty_components", name)) want["groups"]["0"] = "";
    }
    const ComponentMatch& got = match_component(*result, name);
    EXPECT_EQ(got.input, want["input"].get<std::string>()) << "input of " << name;
    json got_groups = json::object();
    for (const auto& [group, value] : got.groups) {
      got_groups[group] = value ? json(*value) : json();
    }
    EXPECT_EQ(got_groups, want["groups"]) << "groups of " << name;
  }
}

std::vector<WptCase> pathname_only_cases() {
  std::ifstream in(URLPATTERN_TEST_DATA);
  const json all = json::parse(in);
  std::vector<WptCase> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const json& e = all[i];
    if (!e.is_object() || !e["pattern"].is_array() || e["pattern"].size() != 1) continue;
    const json& p = e["pattern"][0];
    if (!p.is_object() || p.size() != 1 || !p.contains("pathname")) continue;
    const std::string path = p["pathname"];
    // A "?" or "#" would start the search or hash of a constructor string.
    if (path.empty() || path[0] != '/' || path.find_first_of("?#") != std::string::npos) continue;
    out.push_back({i, e});
  }
  return out;
}

class WptPathnameAsConstructorString : public testing::TestWithParam<WptCase> {};

TEST_P(WptPathnameAsConstructorString, CompilesAndMatches) {
  const json& e = GetParam().entry;
  const std::string path = e["pattern"][0]["pathname"];
  const std::string origin = "https://example.com";
  SCOPED_TRACE("case " + std::to_string(GetParam().index) + ": " + path);
  auto compiled = UrlPattern::compile(origin + path);
  if (e["expected_obj"] == "error") {
    EXPECT_FALSE(compiled.ok()) << "the pattern should be refused";
    return;
  }
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  const std::string want_pathname =
      e.contains("expected_obj") && e["expected_obj"].contains("pathname")
          ? e["expected_obj"]["pathname"].get<std::string>()
          : path;
  EXPECT_EQ(compiled->pathname(), want_pathname);

  if (!e.contains("inputs") || e["inputs"].size() != 1) return;
  const json& input = e["inputs"][0];
  std::string url;
  if (input.is_string()) {
    url = input;
  } else if (input.size() == 1 && input.contains("pathname") &&
             input["pathname"].get<std::string>().starts_with("/")) {
    url = origin + input["pathname"].get<std::string>();
  } else {
    return;  // other components, or a relative path, have no absolute-URL form here
  }
  const auto result = compiled->exec(url);
  const json& expected = e["expected_match"];
  if (expected.is_null()) {
    EXPECT_FALSE(result.has_value()) << "should not match " << url;
    return;
  }
  ASSERT_TRUE(result.has_value()) << "should match " << url;
  const json& want = expected["pathname"];
  EXPECT_EQ(result->pathname.input, want["input"].get<std::string>());
  json got_groups = json::object();
  for (const auto& [group, value] : result->pathname.groups) {
    got_groups[group] = value ? json(*value) : json();
  }
  EXPECT_EQ(got_groups, want["groups"]);
}

INSTANTIATE_TEST_SUITE_P(Wpt, WptPathnameAsConstructorString,
                         testing::ValuesIn(pathname_only_cases()),
                         [](const testing::TestParamInfo<WptCase>& info) {
                           return "case" + std::to_string(info.param.index);
                         });

INSTANTIATE_TEST_SUITE_P(Wpt, WptConstructorString, testing::ValuesIn(constructor_string_cases()),
                         [](const testing::TestParamInfo<WptCase>& info) {
                           return "case" + std::to_string(info.param.index);
                         });

}  // namespace
