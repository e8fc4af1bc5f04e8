// URL patterns: the first line is compiled as a pattern (plain and with wildcard defaults), the
// rest is matched against it both as text and as a parsed URL, which must agree.
//
// Every wildcard and group of a pattern is a capturing group of a backtracking regular expression,
// so a failing match costs up to (input length)^(groups): "***:************htthtt" runs for
// minutes on a 21-character URL, as it would in any engine that follows the standard. The
// product's patterns hold one wildcard. Compiling matches the protocol part against the special
// schemes, which costs the same way ("*************************le:" runs past 10 s). So patterns
// with more than eight group-making characters are not fuzzed, and matching only with at most
// three and URLs of at most 200 bytes.

#include <algorithm>

#include "fuzz_support.h"
#include "shell/url/url.h"
#include "shell/urlpattern/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using shell::urlpattern::UrlPattern;
  const auto parts = fuzz::fields(fuzz::text(data, size), 2);
  const std::string_view url_text = parts.size() > 1 ? parts[1] : "https://app.fomel.io/";
  const auto parsed = shell::url::parse(url_text);
  const auto groups = std::count_if(parts[0].begin(), parts[0].end(),
                                    [](char c) { return c == '*' || c == '(' || c == ':'; });
  if (groups > 8) return 0;
  const bool match = groups <= 3 && url_text.size() <= 200;
  for (int defaults = 0; defaults < 2; ++defaults) {
    auto pattern = defaults ? UrlPattern::compile_with_wildcard_defaults(parts[0])
                            : UrlPattern::compile(parts[0], "https://app.fomel.io/app/");
    if (!pattern || !match) continue;
    const bool by_text = pattern->test(url_text);
    if (parsed) FUZZ_CHECK(pattern->test(*parsed) == by_text);
    (void)pattern->has_regexp_groups();
  }
  return 0;
}
