#pragma once
// Base64 of update pieces: the standard alphabet, tab, line feed, carriage return and space skipped
// wherever they stand, the first '=' ends the text (so padding is optional), every other character
// refuses the whole piece. Left-over low bits are dropped without checking them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace fomel::update {

inline constexpr const char* kBadBase64 = "bad base64";

// Room that decoding `text_size` characters may need; decoding never writes more.
constexpr std::size_t base64_capacity(std::size_t text_size) { return text_size / 4 * 3 + 3; }

// Decodes into `out`, which must hold base64_capacity(text.size()) bytes. Returns the number of
// bytes written, or nothing when the text holds a character outside the accepted set.
std::optional<std::size_t> decode_base64_into(std::string_view text, std::uint8_t* out);

// Errors: "bad base64".
shell::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace fomel::update
