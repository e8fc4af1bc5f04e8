// The access policy's two remote grants: the web-application host, and every host below the
// service domain, each over https with any path, query and fragment.

#include <gtest/gtest.h>

#include <string>

#include "shell/urlpattern/url_pattern.h"

namespace {

using shell::urlpattern::UrlPattern;

struct PolicyCase {
  const char* url;
  bool app_host;  // "https://app.fomel.io"
  bool any_host;  // "https://*.fomel.io"
};

const PolicyCase kPolicyCases[] = {
    {"https://app.fomel.io/app/wealth?standalone=1", true, true},
    {"https://app.fomel.io", true, true},
    {"https://app.fomel.io/", true, true},
    {"https://app.fomel.io/x/y#frag", true, true},
    {"https://app.fomel.io/?q=1#top", true, true},
    {"https://APP.FOMEL.IO/", true, true},      // hosts are lower-cased by the URL parser
    {"https://app.fomel.io:443/", true, true},  // the default port is no port
    {"https://app%2efomel.io/", true, true},    // a percent-encoded dot is a dot
    {"https://a.b.fomel.io/x", false, true},
    {"https://www.fomel.io/", false, true},
    {"https://fomel.io/", false, false},  // the bare service domain
    {"http://app.fomel.io/", false, false},
    {"wss://app.fomel.io/", false, false},
    {"https://app.fomel.io:8443/", false, false},
    {"https://evilfomel.io/", false, false},
    {"https://app.evilfomel.io/", false, false},
    {"https://app.fomel.io.evil.com/", false, false},
    {"https://app.fomel.io%2e/", false, false},  // decodes to the distinct host "app.fomel.io."
    {"https://app.fomel.io./", false, false},
    {"https://app.fomel.i\xCE\xBF/", false, false},  // Greek omicron: "xn--" label, another domain
    {"https://evil.com/app.fomel.io", false, false},
    {"https://evil.com/?.fomel.io", false, false},
    {"https://evil.com#.fomel.io", false, false},
    {"https://app.fomel.io@evil.com/", false, false},  // "app.fomel.io" is the username here
    {"https://evil.com\\.fomel.io/", false, false},    // a backslash ends a special URL's host
    {"not a url", false, false},
};

class PolicyPatterns : public testing::TestWithParam<PolicyCase> {
 protected:
  static void SetUpTestSuite() {
    auto app = UrlPattern::compile_with_wildcard_defaults("https://app.fomel.io");
    auto any = UrlPattern::compile_with_wildcard_defaults("https://*.fomel.io");
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(any.ok()) << any.error();
    app_ = new UrlPattern(std::move(app).value());
    any_ = new UrlPattern(std::move(any).value());
  }
  static void TearDownTestSuite() {
    delete app_;
    delete any_;
  }
  static const UrlPattern* app_;
  static const UrlPattern* any_;
};

const UrlPattern* PolicyPatterns::app_ = nullptr;
const UrlPattern* PolicyPatterns::any_ = nullptr;

TEST_P(PolicyPatterns, AdmitsOnlyServiceHosts) {
  const PolicyCase& c = GetParam();
  EXPECT_EQ(app_->test(std::string_view(c.url)), c.app_host) << "app host pattern";
  EXPECT_EQ(any_->test(std::string_view(c.url)), c.any_host) << "subdomain pattern";
}

INSTANTIATE_TEST_SUITE_P(Grants, PolicyPatterns, testing::ValuesIn(kPolicyCases));

TEST(WildcardDefaults, WidenOnlyAbsentEmptyOrRootComponents) {
  struct Case {
    const char* pattern;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://app.fomel.io", "*", "*", "*"},
      {"https://app.fomel.io/", "*", "*", "*"},
      {"https://app.fomel.io/?#", "*", "*", "*"},
      {"https://app.fomel.io/app/*", "/app/*", "*", "*"},
      {"https://app.fomel.io/app?standalone=1", "/app", "standalone=1", "*"},
      {"https://app.fomel.io/#top", "*", "*", "top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto p = UrlPattern::compile_with_wildcard_defaults(c.pattern);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->pathname(), c.pathname);
    EXPECT_EQ(p->search(), c.search);
    EXPECT_EQ(p->hash(), c.hash);
  }
  // Without the widening, a pattern naming the root path admits the root page alone.
  auto plain = UrlPattern::compile("https://app.fomel.io/?#");
  auto wide = UrlPattern::compile_with_wildcard_defaults("https://app.fomel.io/?#");
  ASSERT_TRUE(plain.ok()) << plain.error();
  ASSERT_TRUE(wide.ok()) << wide.error();
  for (const char* url : {"https://app.fomel.io/app/wealth", "https://app.fomel.io/?q=1",
                          "https://app.fomel.io/#top"}) {
    EXPECT_FALSE(plain->test(std::string_view(url))) << url;
    EXPECT_TRUE(wide->test(std::string_view(url))) << url;
  }
  auto relative = UrlPattern::compile_with_wildcard_defaults("/app/*");
  EXPECT_FALSE(relative.ok());
}

}  // namespace
