#include "main/update/path_text.h"

namespace fomel::update {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The number of bytes of the sequence that starts with `lead` (0 when it cannot start one), and the
// range allowed for the byte after it; later bytes are always 0x80..0xBF.
struct Lead {
  int length;
  unsigned char low, high;
};

Lead classify(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = classify(static_cast<unsigned char>(bytes[i]));
    if (lead.length == 1) {
      text.push_back(bytes[i++]);
      continue;
    }
    if (lead.length == 0) {
      text += kReplacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < static_cast<std::size_t>(lead.length) && i + taken < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + taken]);
      const bool fits = taken == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == static_cast<std::size_t>(lead.length)) {
      text.append(bytes.substr(i, taken));
    } else {
      text += kReplacement;
    }
    i += taken;
  }
  return text;
}

}  // namespace fomel::update
