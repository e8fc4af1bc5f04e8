#pragma once
// One compiled component of a URL pattern: its normalised pattern string and its regular
// expression, matched with ICU.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/urlpattern/pattern_parser.h"

namespace shell::urlpattern {

struct CompiledRegexp;  // keeps ICU's headers out of this one

// Group name → captured text; nullopt for a group that took no part in the match.
using Groups = std::map<std::string, std::optional<std::string>>;

class Component {
 public:
  static Result<Component> compile(std::string_view input, const EncodingCallback& encode,
                                   const ComponentOptions& options);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::string& regexp_source() const { return regexp_source_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // Safe to call from several threads at once: each call matches with a matcher of its own.
  std::optional<Groups> exec(std::string_view input) const;
  bool test(std::string_view input) const { return exec(input).has_value(); }
  bool matches_special_scheme() const;

 private:
  std::string pattern_string_;
  std::string regexp_source_;
  std::vector<std::string> group_names_;
  std::vector<bool> unset_when_empty_;
  std::shared_ptr<const CompiledRegexp> regexp_;
  bool has_regexp_groups_ = false;
};

// Rewrites an ECMAScript regular expression ("v" flag) into ICU's syntax where the two differ
// (empty classes, "\d" and "\w" limited to ASCII, "\v", "\0", "\u{...}") and refuses the
// escapes that a script engine refuses but ICU would read as plain letters.
Result<std::string> to_icu_regexp(std::string_view ecmascript);

}  // namespace shell::urlpattern
