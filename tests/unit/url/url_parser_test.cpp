// The parser against the URL Standard's conformance table, plus the failure reasons that the
// start-address check shows to the user.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "shell/url/url.h"

namespace {

using shell::url::parse;

// JavaScript strings may hold lone surrogates, which the URL API first turns into U+FFFD; JSON
// readers refuse them, so the same replacement happens on the text before it is read.
std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stol(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    long unit = unit_at(i);
    if (unit < 0) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    bool high = unit >= 0xd800 && unit <= 0xdbff;
    bool low = unit >= 0xdc00 && unit <= 0xdfff;
    long next = unit_at(i + 6);
    if (high && next >= 0xdc00 && next <= 0xdfff) {
      out.append(text, i, 12);
      i += 11;
    } else {
      out += (high || low) ? std::string("\\uFFFD") : text.substr(i, 6);
      i += 5;
    }
  }
  return out;
}

std::string scheme_of(const std::string& reference) {
  std::string cleaned;
  for (char c : reference) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  std::size_t start = 0;
  while (start < cleaned.size() && static_cast<unsigned char>(cleaned[start]) <= 0x20) ++start;
  static const std::regex kScheme("^([A-Za-z][A-Za-z0-9+.\\-]*):");
  std::smatch m;
  std::string rest = cleaned.substr(start);
  if (!std::regex_search(rest, m, kScheme)) return "";
  std::string scheme = m[1];
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// A case applies to an absolute parse when the base cannot change its outcome: no base, the
// base "about:blank" (which only resolves fragments), or an input with a scheme of its own that
// the parser does not resolve against the base (a non-special one, or one the base lacks).
bool is_absolute_case(const nlohmann::json& c) {
  if (c["base"].is_null()) return true;
  const std::string input = c["input"];
  const std::string base = c["base"];
  if (base == "about:blank") {
    std::size_t start = input.find_first_not_of(" \t\n\r\f\v");
    return start == std::string::npos || input[start] != '#';
  }
  const std::string scheme = scheme_of(input);
  if (scheme.empty()) return false;
  return !shell::url::is_special_scheme(scheme) || scheme != scheme_of(base);
}

std::vector<nlohmann::json> absolute_cases() {
  std::ifstream file(URL_TEST_DATA);
  std::stringstream text;
  text << file.rdbuf();
  auto data = nlohmann::json::parse(replace_lone_surrogates(text.str()));
  std::vector<nlohmann::json> cases;
  for (auto& entry : data) {
    if (entry.is_object() && is_absolute_case(entry)) cases.push_back(entry);
  }
  return cases;
}

// Cases we knowingly answer differently, with the reason. Empty: every case passes.
const std::set<std::string> kUnsupported = {};

TEST(UrlParser, MatchesConformanceTable) {
  auto cases = absolute_cases();
  ASSERT_GT(cases.size(), 400u) << "conformance table not found or not read";
  for (const auto& c : cases) {
    const std::string input = c["input"];
    if (kUnsupported.count(input)) continue;
    SCOPED_TRACE("input: " + c["input"].dump());
    auto url = parse(input);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.ok()) << "parsed as " << (url.ok() ? url->href() : "");
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->href(), c["href"]);
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"]);
    }
    EXPECT_EQ(url->protocol(), c["protocol"]);
    EXPECT_EQ(url->username, c["username"]);
    EXPECT_EQ(url->password, c["password"]);
    EXPECT_EQ(url->host_and_port(), c["host"]);
    EXPECT_EQ(url->hostname(), c["hostname"]);
    EXPECT_EQ(url->port_string(), c["port"]);
    EXPECT_EQ(url->pathname(), c["pathname"]);
    EXPECT_EQ(url->search(), c["search"]);
    EXPECT_EQ(url->hash(), c["hash"]);
  }
}

TEST(UrlParser, SerialisationParsesBackToItself) {
  for (const auto& c : absolute_cases()) {
    auto url = parse(c["input"].get<std::string>());
    if (!url.ok()) continue;
    SCOPED_TRACE("href: " + url->href());
    auto again = parse(url->href());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->href(), url->href());
  }
}

// An opaque path never ends in a bare space, so that dropping the query or fragment of its
// serialisation cannot change the path on the next parse.
TEST(UrlParser, OpaquePathKeepsSpaceBeforeQueryOrFragmentVisible) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"sc:a b", "sc:a b"}, {"sc:a  ?q", "sc:a %20?q"},    {"sc:a #f", "sc:a%20#f"},
      {"sc:a  ", "sc:a"},   {"sc:a ? q ", "sc:a%20?%20q"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
    auto without_rest = parse(std::string("sc:") + url->pathname());
    ASSERT_TRUE(without_rest.ok()) << url->pathname();
    EXPECT_EQ(without_rest->pathname(), url->pathname()) << c.input;
  }
}

// Domain to ASCII with the options browsers use: non-transitional (ß stays), joiner and bidi
// rules checked, hyphen placement and DNS lengths not.
TEST(UrlParser, HostsGoThroughUts46) {
  struct Case {
    const char* input;
    const char* hostname;  // nullptr: refused as "invalid host"
  };
  const Case cases[] = {
      {"http://fa\u00DF.de/", "xn--fa-hia.de"},
      {"http://\uFF25XAMPLE.com/", "example.com"},
      // Debian 12's ICU 72 maps capital sharp s to "ss" (UTS #46 before 15.1 did), and so does
      // the web engine on this platform; the current table maps it to "\u00DF" ("xn--zca").
      {"http://\u1E9E.example/", "ss.example"},
      {"http://-\u00E9-.b/", "xn-----bja.b"},
      {"http://ab--c\u00E9.d/", "xn--ab--c-fsa.d"},
      {"http://a\u05D0.com/", nullptr},
      {"http://a\u200Db.com/", nullptr},
      // ASCII hosts with "xn--" labels, as WebKitGTK 2.50.6 on Debian 12 reads the same text. The
      // current URL Standard gives an ASCII domain back lower-cased even where a label does not
      // decode; this engine refuses such hosts (`new URL()` throws, navigation fails with "The
      // URL can't be shown", a document loaded there has an opaque origin), and so does the
      // parser, so that both agree on a page's origin.
      {"https://xn--zca.example/", "xn--zca.example"},
      {"https://XN--ZCA.Example/", "xn--zca.example"},
      {"https://xn--ls8h/", "xn--ls8h"},
      {"https://xn--tda/", "xn--tda"},
      {"https://xn--55qx5d.example/", "xn--55qx5d.example"},
      {"https://xn--e1a/", "xn--e1a"},
      {"https://xn--a/", nullptr},
      {"https://xn--app-.fomel.io/", nullptr},
      {"https://XN--A.example/", nullptr},
      {"https://xn--a.xn--b/", nullptr},
      {"https://a.xn--/", nullptr},
      {"https://xn---/", nullptr},
      {"https://xn--zz/", nullptr},
      {"https://xn--ab-/", nullptr},
      {"https://xn--a-ecp.ru/", nullptr},
      {"https://xn--1ug.example/", nullptr},  // decodes to a lone zero-width joiner
      {"https://xn--a.xn--nxa/", nullptr},
      // Cases of web-platform-tests' toascii.json at fe83096, from before the standard stopped
      // failing ASCII domains; the engine reads each of them so (see the hostile suite).
      {"https://xn--a.xn--zca/", nullptr},
      {"https://xn--zca.xn--zca/", "xn--zca.xn--zca"},
      {"https://xn--zn7c.com/", nullptr},  // U+FFFD written in Punycode
      {"https://xn--a-yoc/", nullptr},
      {"https://xn--mhb.1/", nullptr},  // the bidi rule
      {"https://a%C2%ADb/", "ab"},
      {"https://%C2%AD/", nullptr},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    if (!c.hostname) {
      ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
      EXPECT_EQ(url.error(), "invalid host") << c.input;
      continue;
    }
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
  }
}

TEST(UrlParser, FailureReasonsNameTheFault) {
  struct Case {
    const char* input;
    const char* reason;
  };
  const Case cases[] = {
      {"httpx", "invalid scheme"},
      {"/app/wealth", "invalid scheme"},
      {"https://", "missing host"},
      {"http://user@/", "missing host"},
      {"http://exa mple.com", "invalid domain character"},
      {"http://xn--/", "invalid host"},
      {"sc://a b/", "invalid host character"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://example.com:99999/", "invalid port"},
      {"http://example.com:8o/", "invalid port"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error(), c.reason) << c.input;
  }
}

}  // namespace
