#pragma once
// Splits a pattern string into the tokens that both the constructor string parser and the
// pattern parser work on. Positions are counted in code points of the decoded input.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::urlpattern {

enum class TokenType {
  open,            // "{"
  close,           // "}"
  regexp,          // "(...)", value without the parentheses
  name,            // ":name", value without the colon
  character,       // any other code point
  escaped_char,    // "\x", value without the backslash
  other_modifier,  // "?" or "+"
  asterisk,        // "*"
  end,
  invalid_char,  // only produced under the lenient policy
};

struct Token {
  TokenType type = TokenType::end;
  std::size_t index = 0;  // code point offset of the token in the input
  std::string value;      // UTF-8
};

// The strict policy refuses malformed input; the lenient one (used when a whole constructor string
// is first cut into components) turns each fault into an invalid_char token and goes on.
enum class TokenizePolicy { strict, lenient };

std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// Whether `c` may appear in a group name; `first` selects the rule for the name's first code point.
bool is_valid_name_code_point(char32_t c, bool first);

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

}  // namespace shell::urlpattern
