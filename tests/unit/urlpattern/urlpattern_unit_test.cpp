// Behaviour the conformance table leaves out: the interface's own refusals, the Url overload,
// case folding, repeated groups in constructor strings, explicit ports under every kind of
// protocol pattern, optional groups that match nothing, and concurrent matching.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/url/url.h"
#include "shell/urlpattern/component.h"
#include "shell/urlpattern/url_pattern.h"

namespace {

using shell::urlpattern::Component;
using shell::urlpattern::UrlPattern;

TEST(UrlPatternRefusals, ExplainWhy) {
  const char* refused[] = {
      "https://example.com/:id/:id",  // one name twice
      "https://example.com/(a(b))",   // inner group that captures
      "https://example.com/(?<x>a)",  // a named group would shift the group names
      "https://example.com/([a-)",    // not a regular expression
      "https://example.com/:",        // a colon without a name
      "https://example.com/{a",       // unclosed brace
      "https://example.com/\\",       // trailing backslash
      "https://exa mple.com/",        // the URL parser refuses the host
      "/relative/only",               // no protocol and no base URL
  };
  for (const char* pattern : refused) {
    auto p = UrlPattern::compile(pattern);
    EXPECT_FALSE(p.ok()) << pattern;
    if (!p.ok()) {
      EXPECT_FALSE(p.error().empty()) << pattern;
    }
  }
  EXPECT_FALSE(UrlPattern::compile("/a", "not a url").ok());
}

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
  std::optional<std::string> group;  // pathname group "g" (or "0" when unnamed); nullopt: unset
};

TEST(UrlPatternMatch, PathGroupsAndModifiers) {
  const MatchCase cases[] = {
      {"https://e.com/books/:g", "https://e.com/books/12", true, "12"},
      {"https://e.com/books/:g", "https://e.com/books/12/x", false, {}},
      {"https://e.com/books/:g", "https://e.com/books/", false, {}},
      {"https://e.com/books/:g?", "https://e.com/books", true, std::nullopt},  // "/" goes too
      {"https://e.com/books/:g?", "https://e.com/books/", false, {}},
      {"https://e.com/:g+", "https://e.com/a/b/c", true, "a/b/c"},
      {"https://e.com/:g+", "https://e.com/", false, {}},
      {"https://e.com/x/:g*", "https://e.com/x", true, std::nullopt},
      {"https://e.com/:g*", "https://e.com/a/b", true, "a/b"},
      {"https://e.com/*", "https://e.com/a/b?x#y", true, "a/b"},
      {"https://e.com/(\\d+)", "https://e.com/42", true, "42"},
      {"https://e.com/(\\d+)", "https://e.com/4x", false, {}},
      {"https://e.com/:g(\\d+).json", "https://e.com/7.json", true, "7"},
      {"https://e.com/caf\xC3\xA9/:g", "https://e.com/caf%C3%A9/x", true, "x"},  // canonical form
      {"https://e.com/a{-:g}?", "https://e.com/a-b", true, "b"},
      {"https://e.com/a{-:g}?", "https://e.com/a", true, std::nullopt},
      // An optional group with nothing around it that matches nothing has no value, not "".
      {"https://e.com/a*?", "https://e.com/a", true, std::nullopt},
      {"https://e.com/a*?", "https://e.com/ab", true, "b"},
      {"https://e.com/x(a*)?", "https://e.com/x", true, std::nullopt},
      {"https://e.com/x(a*)?", "https://e.com/xaa", true, "aa"},
      {"https://e.com/x/*?", "https://e.com/x/", true, ""},  // the "/" before it matched
      {"https://e.com/x:g*", "https://e.com/x", true, ""},   // "*" captures around its repeat
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << p.error();
    auto m = p->exec(std::string_view(c.url));
    ASSERT_EQ(m.has_value(), c.matches);
    if (!m) continue;
    const auto& groups = m->pathname.groups;
    auto it = groups.count("g") ? groups.find("g") : groups.find("0");
    ASSERT_NE(it, groups.end());
    EXPECT_EQ(it->second, c.group);
  }
}

// A port pattern loses its port only when the protocol pattern is exactly a special scheme whose
// default port it is; any other protocol pattern keeps it, as a grant naming a port must.
TEST(UrlPatternMatch, PortIsKeptUnlessDefaultOfExactSpecialScheme) {
  struct Case {
    const char* pattern;
    const char* port_pattern;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"http://a.com:443/*", "443", "http://a.com:443/x", true},
      {"http://a.com:443/*", "443", "http://a.com/x", false},
      {"http://a.com:80/*", "", "http://a.com/x", true},
      {"https://a.com:443/*", "", "https://a.com/x", true},
      {"https://a.com:443/*", "", "https://a.com:8443/x", false},
      {"ws://a.com:443/*", "443", "ws://a.com:443/x", true},
      {"wss://a.com:443/*", "", "wss://a.com/x", true},
      {"ftp://a.com:21/*", "", "ftp://a.com/x", true},
      {"ftp://a.com:443/*", "443", "ftp://a.com:443/x", true},
      {"file://a.com:443/*", "443", "file://a.com/x", false},
      {"custom://a.com:443/*", "443", "custom://a.com:443/x", true},
      {"custom://a.com:443/*", "443", "custom://a.com/x", false},
      {"*://a.com:443/*", "443", "http://a.com:443/x", true},
      {"*://a.com:443/*", "443", "https://a.com/x", false},  // 443 is https's own: no port
      {":proto://a.com:443/*", "443", "http://a.com:443/x", true},
      {"http{s}?://a.com:443/*", "443", "http://a.com:443/x", true},
      {"http{s}?://a.com:443/*", "443", "http://a.com/x", false},
      {"(https?)://a.com:443/*", "443", "http://a.com:443/x", true},
      {"http://a.com:443:p/*", "443:p", "http://a.com:4431/x", true},
      {"http://a.com:443:p/*", "443:p", "http://a.com:1/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->port(), c.port_pattern);
    EXPECT_EQ(p->test(std::string_view(c.url)), c.matches);
  }
}

// An optional port group that matches nothing has no value, as in a script engine's result.
TEST(UrlPatternMatch, OptionalPortGroupWithoutPortHasNoValue) {
  auto p = UrlPattern::compile("http://a.com:*?/x");
  ASSERT_TRUE(p.ok()) << p.error();
  const auto none = p->exec(std::string_view("http://a.com/x"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->port.groups.at("0"), std::nullopt);
  const auto some = p->exec(std::string_view("http://a.com:8080/x"));
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->port.groups.at("0"), "8080");
}

// A pattern's own regular expressions keep their ECMAScript meaning although ICU runs them.
TEST(RegexpPart, KeepsScriptEngineMeaning) {
  struct Case {
    const char* pattern;
    const char* input;
    bool matches;
  };
  const Case cases[] = {
      {"(\\d)", "7", true},
      {"(\\d)", "\xD9\xA3", false},  // ARABIC-INDIC DIGIT THREE is no "\d"
      {"(\\w+)", "a_Z9", true},
      {"(\\w)", "\xC3\xA9", false},  // "\w" is ASCII only
      {"(\\v)", "\x0B", true},
      {"(\\v)", "\n", false},  // not ICU's vertical-space class
      {"([^])", "\n", true},
      {"([]a)", "a", false},
      {"(\\u{41})", "A", true},
      {"([\\-])", "-", true},
      {"(a(?:b|c)+)", "acbc", true},
      {"(a|b)", "ab", false},
      {"(a+?)", "aa", true},
      {"(a\\++)", "a++", true},
      {"(x(?i:a))", "xA", true},  // the whole input must match
      {"(x)", "x\n", false},      // ICU's "$" alone would accept a final line break
  };
  auto identity = [](std::string_view v) -> shell::Result<std::string> { return std::string(v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.input);
    auto component = Component::compile(c.pattern, identity, shell::urlpattern::default_options());
    ASSERT_TRUE(component.ok()) << component.error();
    EXPECT_EQ(component->test(c.input), c.matches);
  }
  for (const char* refused : {"(\\m)", "(\\-)", "(\\u{zz})", "(a{)", "(a*+)", "(a?+)", "(a(?>b))",
                              "(a(?#c))", "((?i)a)"}) {
    auto component = Component::compile(refused, identity, shell::urlpattern::default_options());
    EXPECT_FALSE(component.ok()) << refused;
  }
}

TEST(UrlPatternMatch, IgnoreCaseCoversPathSearchAndHash) {
  auto exact = UrlPattern::compile("https://e.com/Foo?Q=1#Top");
  auto folded = UrlPattern::compile("https://e.com/Foo?Q=1#Top", std::nullopt, true);
  ASSERT_TRUE(exact.ok()) << exact.error();
  ASSERT_TRUE(folded.ok()) << folded.error();
  const char* url = "https://e.com/fOO?q=1#tOP";
  EXPECT_FALSE(exact->test(std::string_view(url)));
  EXPECT_TRUE(folded->test(std::string_view(url)));
  EXPECT_TRUE(exact->test(std::string_view("https://e.com/Foo?Q=1#Top")));
}

TEST(UrlPatternMatch, UrlOverloadAgreesWithText) {
  auto p = UrlPattern::compile("https://*.e.com/:section/*");
  ASSERT_TRUE(p.ok()) << p.error();
  for (const char* text :
       {"https://a.e.com/news/1", "https://e.com/news/1", "http://a.e.com/x/y"}) {
    auto url = shell::url::parse(text);
    ASSERT_TRUE(url.ok()) << url.error();
    auto from_url = p->exec(*url);
    auto from_text = p->exec(std::string_view(text));
    ASSERT_EQ(from_url.has_value(), from_text.has_value()) << text;
    if (!from_url) continue;
    EXPECT_EQ(from_url->inputs.at(0), url->href());
    EXPECT_EQ(from_url->pathname.groups, from_text->pathname.groups);
    EXPECT_EQ(from_url->hostname.groups, from_text->hostname.groups);
  }
}

TEST(UrlPatternMatch, ConcurrentMatchingGivesSameAnswers) {
  auto p = UrlPattern::compile("https://*.e.com/:id(\\d+)/*");
  ASSERT_TRUE(p.ok()) << p.error();
  const UrlPattern& pattern = *p;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&pattern, &wrong, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string id = std::to_string(t * 1000 + i);
        auto m = pattern.exec(std::string_view("https://h" + id + ".e.com/" + id + "/x"));
        if (!m || m->pathname.groups.at("id") != id || m->hostname.groups.at("0") != "h" + id) {
          ++wrong;
        }
        if (pattern.test(std::string_view("https://e.com/" + id + "/x"))) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
