#include "shell/urlpattern/component.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace shell::urlpattern {

// An ICU pattern is immutable once compiled and may hand out matchers to several threads.
struct CompiledRegexp {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::string to_icu_regexp(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  bool in_class = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      out.push_back(c);
      out.push_back(source[++i]);
      continue;
    }
    if (!in_class && c == '[') {
      // "[]" never matches and "[^]" matches any code point; ICU would take the "]" as a member.
      if (source.substr(i, 2) == "[]") {
        out += "(?!)";
        ++i;
        continue;
      }
      if (source.substr(i, 3) == "[^]") {
        out += "[\\s\\S]";
        i += 2;
        continue;
      }
      in_class = true;
    } else if (in_class && c == ']') {
      in_class = false;
    }
    out.push_back(c);
  }
  return out;
}

Result<Component> Component::compile(std::string_view input, const EncodingCallback& encode,
                                     const ComponentOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return make_error(parts.error());
  GeneratedRegexp generated = generate_regexp(*parts, options);

  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(to_icu_regexp(generated.source)));
  uint32_t flags = options.ignore_case ? UREGEX_CASE_INSENSITIVE : 0;
  std::unique_ptr<icu::RegexPattern> regexp(
      icu::RegexPattern::compile(source, flags, parse_error, status));
  if (U_FAILURE(status) || !regexp) {
    return make_error("invalid regular expression '" + generated.source +
                      "': " + u_errorName(status));
  }
  // The group list names one entry per capture; a capturing group hidden in a regexp part (a
  // named group "(?<x>...)") would shift every later name onto the wrong text.
  std::unique_ptr<icu::RegexMatcher> probe(regexp->matcher(status));
  if (U_FAILURE(status) || !probe ||
      probe->groupCount() != static_cast<int32_t>(generated.group_names.size())) {
    return make_error("a regular expression in a pattern must not contain capturing groups");
  }

  Component c;
  c.pattern_string_ = generate_pattern_string(*parts, options);
  c.regexp_source_ = std::move(generated.source);
  c.group_names_ = std::move(generated.group_names);
  c.regexp_ = std::make_shared<const CompiledRegexp>(CompiledRegexp{std::move(regexp)});
  c.has_regexp_groups_ = std::any_of(parts->begin(), parts->end(),
                                     [](const Part& p) { return p.type == PartType::regexp; });
  return c;
}

std::optional<Groups> Component::exec(std::string_view input) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(input));
  std::unique_ptr<icu::RegexMatcher> matcher(regexp_->pattern->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return std::nullopt;
  // The whole input must match; ICU's "$" alone would also accept a final line terminator.
  if (!matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
  Groups groups;
  for (std::size_t i = 0; i < group_names_.size(); ++i) {
    const auto group = static_cast<int32_t>(i + 1);
    if (matcher->start(group, status) < 0) {
      groups[group_names_[i]] = std::nullopt;
      continue;
    }
    std::string value;
    matcher->group(group, status).toUTF8String(value);
    groups[group_names_[i]] = std::move(value);
  }
  if (U_FAILURE(status)) return std::nullopt;
  return groups;
}

bool Component::matches_special_scheme() const {
  static constexpr std::array<std::string_view, 6> kSpecial = {"ftp",   "file", "http",
                                                               "https", "ws",   "wss"};
  return std::any_of(kSpecial.begin(), kSpecial.end(),
                     [this](std::string_view scheme) { return test(scheme); });
}

}  // namespace shell::urlpattern
