#include "shell/urlpattern/pattern_parser.h"

#include <algorithm>
#include <optional>

#include "shell/urlpattern/tokenizer.h"

namespace shell::urlpattern {

namespace {

constexpr std::string_view kFullWildcard = ".*";

std::string segment_wildcard_regexp(const ComponentOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

const char* modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::optional:
      return "?";
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

bool starts_with_ascii_digit(std::string_view s) {
  return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const ComponentOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_ += prefix;
          prefix.clear();
        }
        if (!flush_pending()) return error_;
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) return error_;
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::escaped_char);
      if (fixed) {
        pending_fixed_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::open)) {
        const std::string prefix = consume_text();
        const Token* inner_name = try_consume(TokenType::name);
        const Token* inner_regexp = try_consume_regexp_or_wildcard(inner_name);
        const std::string suffix = consume_text();
        if (!try_consume(TokenType::close)) return make_error("a '{' group is not closed by '}'");
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, inner_name, inner_regexp, suffix, modifier)) return error_;
        continue;
      }
      if (!flush_pending()) return error_;
      if (!try_consume(TokenType::end)) {
        return make_error("unexpected '" + tokens_[index_].value + "' in pattern");
      }
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }

  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    if (!name_token && !t) t = try_consume(TokenType::asterisk);
    return t;
  }

  std::string consume_text() {
    std::string text;
    for (;;) {
      const Token* t = try_consume(TokenType::character);
      if (!t) t = try_consume(TokenType::escaped_char);
      if (!t) break;
      text += t->value;
    }
    return text;
  }

  std::optional<std::string> encode(std::string_view text) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = make_error(encoded.error());
      return std::nullopt;
    }
    return std::move(encoded).value();
  }

  bool flush_pending() {
    if (pending_fixed_.empty()) return true;
    auto encoded = encode(pending_fixed_);
    pending_fixed_.clear();
    if (!encoded) return false;
    parts_.push_back(
        Part{PartType::fixed_text, std::move(*encoded), PartModifier::none, {}, {}, {}});
    return true;
  }

  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token) {
      if (modifier_token->value == "?") {
        modifier = PartModifier::optional;
      } else if (modifier_token->value == "*") {
        modifier = PartModifier::zero_or_more;
      } else {
        modifier = PartModifier::one_or_more;
      }
    }
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::none) {
      pending_fixed_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    if (!name_token && !regexp_or_wildcard) {
      // A group of plain text with a modifier, such as "{abc}?"; it holds no suffix of its own.
      if (prefix.empty()) return true;
      auto encoded = encode(prefix);
      if (!encoded) return false;
      parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, {}, {}, {}});
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; })) {
      error_ = make_error("the group name '" + name + "' is used twice");
      return false;
    }
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return false;
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return false;
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return true;
  }

  std::vector<Token> tokens_;
  const ComponentOptions& options_;
  const EncodingCallback& encode_;
  const std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
  Error error_;
};

char32_t first_code_point(std::string_view s) {
  const std::u32string decoded = decode_utf8(s);
  return decoded.empty() ? 0 : decoded.front();
}

bool ends_with(std::string_view s, std::string_view tail) {
  return !tail.empty() && s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

ComponentOptions default_options() { return {}; }
ComponentOptions hostname_options() { return {".", "", false}; }
ComponentOptions pathname_options() { return {"/", "/", false}; }

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const ComponentOptions& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(decode_utf8(input), TokenizePolicy::strict);
  if (!tokens) return make_error(tokens.error());
  return PatternParser(std::move(tokens).value(), options, encode).run();
}

std::string escape_regexp_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_pattern_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const ComponentOptions& options) {
  GeneratedRegexp out;
  std::string& r = out.source;
  r = "^";
  for (const Part& part : parts) {
    const std::string mod = modifier_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        r += escape_regexp_string(part.value);
      } else {
        r += "(?:" + escape_regexp_string(part.value) + ")" + mod;
      }
      continue;
    }
    out.group_names.push_back(part.name);
    out.unset_when_empty.push_back(part.modifier == PartModifier::optional && part.prefix.empty() &&
                                   part.suffix.empty());
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard) {
      value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      value = kFullWildcard;
    }
    const bool single =
        part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        r += "(" + value + ")" + mod;
      } else {
        r += "((?:" + value + ")" + mod + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      r += "(?:" + prefix + "(" + value + ")" + suffix + ")" + mod;
      continue;
    }
    // A repeated group with a prefix or suffix: the separators sit between the repetitions and
    // are not part of the captured value's ends.
    r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
         suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) r += "?";
  }
  r += "$";
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const ComponentOptions& options) {
  std::string r;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const std::string mod = modifier_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        r += escape_pattern_string(part.value);
      } else {
        r += "{" + escape_pattern_string(part.value) + "}" + mod;
      }
      continue;
    }
    const bool custom_name = !starts_with_ascii_digit(part.name);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Without braces, ":name" directly followed by name characters or a numbered group would
    // read back as a different pattern.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = starts_with_ascii_digit(next->name);
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && ends_with(previous->value, options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) r += "{";
    r += escape_pattern_string(part.prefix);
    if (custom_name) r += ":" + part.name;
    if (part.type == PartType::regexp) {
      r += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      r += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        r += "*";
      } else {
        r += "(.*)";
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      r += "\\";
    }
    r += escape_pattern_string(part.suffix);
    if (needs_grouping) r += "}";
    r += mod;
  }
  return r;
}

}  // namespace shell::urlpattern
