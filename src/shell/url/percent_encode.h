#pragma once
// Percent-encoding as URLs use it: the encode sets, UTF-8 percent-encoding of bytes that are
// already UTF-8, and percent-decoding.

#include <string>
#include <string_view>

namespace shell::url {

enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `utf8` to `out`, replacing every byte of the set (and every non-ASCII byte) with %XX.
void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet set);
std::string percent_encode(std::string_view utf8, EncodeSet set);

// Replaces each "%XX" with the byte it names; a '%' not followed by two hex digits stays as is.
std::string percent_decode(std::string_view input);

// Replaces every ill-formed UTF-8 sequence with U+FFFD, the way the Encoding Standard's UTF-8
// decoder does (one U+FFFD per maximal ill-formed subpart).
std::string replace_invalid_utf8(std::string_view input);

}  // namespace shell::url
