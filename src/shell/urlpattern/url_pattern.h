#pragma once
// URL patterns after the WHATWG URL Pattern Standard, built from a constructor string such as
// "https://*.example.com/:section/*". Each of the eight URL components is matched by a regular
// expression of its own (ICU regular expressions standing in for ECMAScript ones with the "v"
// flag; the generated expressions are ASCII and the URL components they meet are ASCII too).
//
// A pattern's own "(...)" regular expressions are translated where ICU's syntax means something
// else ("\d" and "\w" stay ASCII, "\v", "\0", "\u{...}", empty classes), and escapes a script
// engine refuses ("\m", "\-" outside a class, possessive "a*+", atomic "(?>", bare flags "(?i)")
// are refused. Known differences that remain: ICU reads "[[:alpha:]]" as a POSIX class and
// "\pL" without braces, and case-insensitive matching folds by ICU's rules, which differ from
// ECMAScript's only outside ASCII, and an optional group whose own regular expression tries the
// empty text before a longer one ("(a*?)?") may capture a different text than a script engine
// would, though whether a URL matches stays the same. A regular expression that would add
// a capturing group (a named group) is refused instead of shifting the group names, and hostname
// text holding "/", "?", "#" or "\" is refused rather than cut short by the URL parser.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/url/url.h"
#include "shell/urlpattern/component.h"

namespace shell::urlpattern {

struct PatternInit;

struct ComponentMatch {
  std::string input;
  Groups groups;
};

struct MatchResult {
  std::vector<std::string> inputs;  // the URL text as given (the serialised URL for a Url)
  ComponentMatch protocol;
  ComponentMatch username;
  ComponentMatch password;
  ComponentMatch hostname;
  ComponentMatch port;
  ComponentMatch pathname;
  ComponentMatch search;
  ComponentMatch hash;
};

class UrlPattern {
 public:
  // A pattern without a protocol ("/app/*") needs `base_url`, whose parts fill in what the
  // pattern leaves out. The error text says why the pattern is refused.
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::optional<std::string_view> base_url = {},
                                    bool ignore_case = false);

  // The access policy's form: an absent or empty search or hash, and an absent or empty pathname
  // or the pathname "/", all become "*", so "https://app.example.com/" admits every page there.
  static Result<UrlPattern> compile_with_wildcard_defaults(std::string_view constructor_string);

  bool test(const url::Url& url) const { return exec(url).has_value(); }
  // Text that is not an absolute URL matches nothing.
  bool test(std::string_view url_text) const { return exec(url_text).has_value(); }

  std::optional<MatchResult> exec(const url::Url& url) const;
  std::optional<MatchResult> exec(std::string_view url_text) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const { return protocol_.pattern_string(); }
  const std::string& username() const { return username_.pattern_string(); }
  const std::string& password() const { return password_.pattern_string(); }
  const std::string& hostname() const { return hostname_.pattern_string(); }
  const std::string& port() const { return port_.pattern_string(); }
  const std::string& pathname() const { return pathname_.pattern_string(); }
  const std::string& search() const { return search_.pattern_string(); }
  const std::string& hash() const { return hash_.pattern_string(); }

  // Whether any component holds a "(...)" regular expression of its own.
  bool has_regexp_groups() const;

 private:
  UrlPattern() = default;  // only compile() makes patterns, so every component is compiled
  static Result<UrlPattern> create(PatternInit init, bool ignore_case);
  std::optional<MatchResult> match(const url::Url& url, std::string input_text) const;

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace shell::urlpattern
