#include "shell/urlpattern/component.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace shell::urlpattern {

// An ICU pattern is immutable once compiled and may hand out matchers to several threads.
struct CompiledRegexp {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Escapes that mean something else in ICU, or that a script engine refuses and ICU would take
// as the plain letter.
Result<std::string> translate_escape(std::string_view source, std::size_t& i, bool in_class) {
  const char c = source[i + 1];
  const std::string_view syntax = "^$\\.*+?()[]{}|/";
  // Inside a class the "v" flag also allows escaping its reserved punctuation.
  const std::string_view class_punctuation = "-&!#%,:;<=>@`~";
  i += 1;
  switch (c) {
    case 'd':
      return std::string("[0-9]");
    case 'D':
      return std::string("[^0-9]");
    case 'w':
      return std::string("[a-zA-Z0-9_]");
    case 'W':
      return std::string("[^a-zA-Z0-9_]");
    case 'v':
      return std::string("\\x0B");
    case 'b':
      return std::string(in_class ? "\\x08" : "\\b");
    case 'B':
      if (in_class) break;
      return std::string("\\B");
    case '0':
      if (i + 1 < source.size() && source[i + 1] >= '0' && source[i + 1] <= '9') break;
      return std::string("\\x00");
    case 'u':
      if (i + 1 < source.size() && source[i + 1] == '{') {
        const auto close = source.find('}', i + 1);
        if (close == std::string_view::npos || close == i + 2) break;
        for (std::size_t k = i + 2; k < close; ++k) {
          if (!is_hex(source[k])) return make_error("invalid \\u{...} escape");
        }
        std::string out = "\\x{" + std::string(source.substr(i + 2, close - i - 2)) + "}";
        i = close;
        return out;
      }
      if (i + 4 < source.size() && is_hex(source[i + 1]) && is_hex(source[i + 2]) &&
          is_hex(source[i + 3]) && is_hex(source[i + 4])) {
        return std::string("\\u");
      }
      break;
    case 'x':
      if (i + 2 < source.size() && is_hex(source[i + 1]) && is_hex(source[i + 2])) {
        return std::string("\\x");
      }
      break;
    case 'c':
      if (i + 1 < source.size() && std::isalpha(static_cast<unsigned char>(source[i + 1]))) {
        return std::string("\\c");
      }
      break;
    case 's':
    case 'S':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'p':
    case 'P':
    case 'k':
      return std::string("\\") + c;
    default:
      if (c >= '1' && c <= '9') return std::string("\\") + c;
      if (syntax.find(c) != std::string_view::npos ||
          (in_class && class_punctuation.find(c) != std::string_view::npos)) {
        return std::string("\\") + c;
      }
      break;
  }
  return make_error(std::string("invalid escape '\\") + c + "' in a regular expression");
}

// ICU extensions that a script engine refuses as syntax errors: possessive quantifiers ("a*+"),
// atomic groups, comments, and inline flags that are not scoped to a group ("(?i)").
Result<void> refuse_icu_only_syntax(std::string_view source, std::size_t i,
                                    std::string_view translated) {
  const char c = source[i];
  if (c == '+' && !translated.empty() &&
      std::string_view("*+?}").find(translated.back()) != std::string_view::npos) {
    const bool escaped = translated.size() >= 2 && translated[translated.size() - 2] == '\\';
    if (!escaped) return make_error("possessive quantifiers are not allowed");
  }
  if (c != '(' || source.substr(i, 2) != "(?") return {};
  const std::string_view rest = source.substr(i + 2);
  if (rest.starts_with(">") || rest.starts_with("#")) {
    return make_error("atomic groups and comments are not allowed");
  }
  std::size_t k = 0;
  while (k < rest.size() && (std::isalpha(static_cast<unsigned char>(rest[k])) || rest[k] == '-')) {
    ++k;
  }
  if (k > 0 && k < rest.size() && rest[k] == ')') {
    return make_error("flags must apply to a group, as in \"(?i:...)\"");
  }
  return {};
}

}  // namespace

Result<std::string> to_icu_regexp(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  int class_depth = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      if (i + 1 >= source.size()) return make_error("a regular expression ends with '\\'");
      auto escape = translate_escape(source, i, class_depth > 0);
      if (!escape) return escape;
      out += *escape;
      continue;
    }
    if (class_depth == 0) {
      auto refusal = refuse_icu_only_syntax(source, i, out);
      if (!refusal) return make_error(refusal.error());
    }
    if (c == '[') {
      // "[]" never matches and "[^]" matches any code point; ICU would take the "]" as a member.
      if (source.substr(i, 2) == "[]") {
        out += class_depth > 0 ? "[^\\x{0}-\\x{10FFFF}]" : "(?!)";
        ++i;
        continue;
      }
      if (source.substr(i, 3) == "[^]") {
        out += "[\\x{0}-\\x{10FFFF}]";
        i += 2;
        continue;
      }
      ++class_depth;  // classes nest as with the "v" flag
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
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
  auto translated = to_icu_regexp(generated.source);
  if (!translated) {
    return make_error("invalid regular expression '" + generated.source +
                      "': " + translated.error());
  }
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(*translated));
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
  c.unset_when_empty_ = std::move(generated.unset_when_empty);
  c.regexp_ = std::make_shared<const CompiledRegexp>(CompiledRegexp{std::move(regexp)});
  c.has_regexp_groups_ = std::any_of(parts->begin(), parts->end(),
                                     [](const Part& p) { return p.type == PartType::regexp; });
  return c;
}

std::optional<Groups> Component::exec(std::string_view input) const {
  if (!regexp_) return std::nullopt;  // a default-constructed component matches nothing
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
    if (value.empty() && unset_when_empty_[i]) {
      groups[group_names_[i]] = std::nullopt;
      continue;
    }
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
