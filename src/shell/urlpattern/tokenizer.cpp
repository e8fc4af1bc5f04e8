#include "shell/urlpattern/tokenizer.h"

#include <unicode/uchar.h>

namespace shell::urlpattern {

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
    }
    bool valid = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) {
        valid = false;
      } else {
        cp = (cp << 6) | (b & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF decode like any broken sequence.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == U'$') return true;
  if (first) {
    return c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  }
  // ZWNJ and ZWJ are allowed inside identifiers as in script identifiers.
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      const std::size_t start = index_;
      const char32_t c = input_[start];
      const std::size_t next = start + 1;
      switch (c) {
        case U'*':
          add(TokenType::asterisk, next, start, 1);
          continue;
        case U'+':
        case U'?':
          add(TokenType::other_modifier, next, start, 1);
          continue;
        case U'\\':
          if (start == input_.size() - 1) {
            if (!fault(next, start, "a pattern must not end with a backslash")) return error_;
            continue;
          }
          add(TokenType::escaped_char, next + 1, next, 1);
          continue;
        case U'{':
          add(TokenType::open, next, start, 1);
          continue;
        case U'}':
          add(TokenType::close, next, start, 1);
          continue;
        case U':':
          if (!name(start)) return error_;
          continue;
        case U'(':
          if (!regexp(start)) return error_;
          continue;
        default:
          add(TokenType::character, next, start, 1);
          continue;
      }
    }
    tokens_.push_back(Token{TokenType::end, index_, {}});
    return std::move(tokens_);
  }

 private:
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, encode_utf8(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  // Returns false when the strict policy turns the fault into an error.
  bool fault(std::size_t next_position, std::size_t value_position, const char* why) {
    if (policy_ == TokenizePolicy::strict) {
      error_ = make_error(why);
      return false;
    }
    add(TokenType::invalid_char, next_position, value_position, next_position - value_position);
    return true;
  }

  bool name(std::size_t start) {
    const std::size_t name_start = start + 1;
    std::size_t pos = name_start;
    while (pos < input_.size() && is_valid_name_code_point(input_[pos], pos == name_start)) ++pos;
    if (pos <= name_start) return fault(name_start, start, "a group name is missing after ':'");
    add(TokenType::name, pos, name_start, pos - name_start);
    return true;
  }

  bool regexp(std::size_t start) {
    const std::size_t regexp_start = start + 1;
    std::size_t pos = regexp_start;
    int depth = 1;
    while (pos < input_.size()) {
      const char32_t c = input_[pos];
      if (c > 0x7F) return fault(regexp_start, start, "a regular expression must be ASCII");
      if (pos == regexp_start && c == U'?') {
        return fault(regexp_start, start, "a regular expression group must not start with '?'");
      }
      if (c == U'\\') {
        if (pos == input_.size() - 1) {
          return fault(regexp_start, start, "a regular expression must not end with a backslash");
        }
        if (input_[pos + 1] > 0x7F) {
          return fault(regexp_start, start, "a regular expression must be ASCII");
        }
        pos += 2;
        continue;
      }
      if (c == U')') {
        if (--depth == 0) {
          ++pos;
          break;
        }
      } else if (c == U'(') {
        ++depth;
        if (pos == input_.size() - 1) {
          return fault(regexp_start, start, "a regular expression group is not closed");
        }
        // Inner groups must not capture, so that group numbers stay those of the pattern's parts.
        if (input_[pos + 1] != U'?') {
          return fault(regexp_start, start,
                       "a nested regular expression group must start with '?'");
        }
      }
      ++pos;
    }
    if (depth != 0) return fault(regexp_start, start, "a regular expression group is not closed");
    const std::size_t length = pos - regexp_start - 1;
    if (length == 0) return fault(regexp_start, start, "a regular expression group is empty");
    add(TokenType::regexp, pos, regexp_start, length);
    return true;
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::vector<Token> tokens_;
  Error error_;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace shell::urlpattern
