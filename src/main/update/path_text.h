#pragma once
// File-system paths are byte strings; the page receives them as text.

#include <string>
#include <string_view>

namespace fomel::update {

// `bytes` with every ill-formed UTF-8 sequence (each maximal invalid subpart) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace fomel::update
