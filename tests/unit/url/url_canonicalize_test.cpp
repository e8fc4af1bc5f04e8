// The component canonicalisations that URL patterns apply to the fixed text of a pattern.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/url/url.h"

namespace {

namespace url = shell::url;
using Canonicalize = std::function<shell::Result<std::string>(std::string_view)>;

struct Case {
  const char* component;
  Canonicalize canonicalize;
  std::string input;
  std::optional<std::string> expected;  // nullopt: refused
};

Canonicalize port_for(std::optional<std::string_view> protocol) {
  return [protocol](std::string_view v) { return url::canonicalize_port(v, protocol); };
}

TEST(UrlCanonicalize, ComponentsAsPatternsNeedThem) {
  const Case cases[] = {
      {"protocol", url::canonicalize_protocol, "HTTPS", "https"},
      {"protocol", url::canonicalize_protocol, "", ""},
      {"protocol", url::canonicalize_protocol, "ht tp", std::nullopt},
      {"protocol", url::canonicalize_protocol, "1http", std::nullopt},
      {"username", url::canonicalize_username, "us er@x:y", "us%20er%40x%3Ay"},
      {"password", url::canonicalize_password, "p/w;é", "p%2Fw%3B%C3%A9"},
      {"hostname", url::canonicalize_hostname, "App.Fomel.IO", "app.fomel.io"},
      {"hostname", url::canonicalize_hostname, "münchen.de", "xn--mnchen-3ya.de"},
      {"hostname", url::canonicalize_hostname, "0x7f.1", "127.0.0.1"},
      {"hostname", url::canonicalize_hostname, "[::1]", "[::1]"},
      {"hostname", url::canonicalize_hostname, "a b", std::nullopt},
      {"hostname", url::canonicalize_hostname, "host:8080", std::nullopt},
      {"hostname", url::canonicalize_hostname, "example.com/path", "example.com"},
      {"ipv6 hostname", url::canonicalize_ipv6_hostname, "[::AbC]", "[::abc]"},
      {"ipv6 hostname", url::canonicalize_ipv6_hostname, "[::1g]", std::nullopt},
      {"port", port_for(std::nullopt), "8080", "8080"},
      {"port", port_for(std::nullopt), "443", "443"},  // no scheme, so no default port
      {"port", port_for(std::nullopt), "80", "80"},
      {"port", port_for("http"), "80", ""},
      {"port", port_for("http"), "443", "443"},
      {"port", port_for("wss"), "443", ""},
      {"port", port_for("ftp"), "21", ""},
      {"port", port_for("sc"), "80", "80"},
      {"port", port_for("http"), "80 ", ""},
      {"port", port_for(std::nullopt), "65536", std::nullopt},
      {"port", port_for(std::nullopt), "x80", std::nullopt},
      {"pathname", url::canonicalize_pathname, "/a/./b/../c", "/a/c"},
      {"pathname", url::canonicalize_pathname, "/%2E%2e/x y", "/x%20y"},
      {"pathname", url::canonicalize_pathname, "foo bar", "foo%20bar"},
      {"pathname", url::canonicalize_pathname, "/a\\b", "/a/b"},
      {"pathname", url::canonicalize_pathname, "/a?b#c", "/a%3Fb%23c"},
      {"opaque pathname", url::canonicalize_opaque_pathname, "a b/\x01", "a b/%01"},
      {"search", url::canonicalize_search, "a=b c&d='#'", "a=b%20c&d='%23'"},
      {"hash", url::canonicalize_hash, "top `x`#y", "top%20%60x%60#y"},
  };
  for (const auto& c : cases) {
    auto result = c.canonicalize(c.input);
    SCOPED_TRACE(std::string(c.component) + " \"" + c.input + "\"");
    if (!c.expected) {
      EXPECT_FALSE(result.ok()) << "gave " << (result.ok() ? *result : "");
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, *c.expected);
  }
}

}  // namespace
