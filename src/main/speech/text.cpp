// The pure parts of speaking: rate scale, language code, length cut, blank test, argument vector.

#include <cmath>
#include <cstdint>

#include "main/speech/tts.h"

namespace fomel::speech {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one scalar value at text[pos], advancing pos; malformed input yields U+FFFD and moves on
// by one byte, so it never counts as white space.
char32_t decode(const std::string& text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(byte)) {
      ++pos;
      return 0xFFFD;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  pos += length;
  return value;
}

}  // namespace

std::string engine_rate(float rate) {
  float r = rate;
  if (std::isnan(r)) r = 1.0f;
  if (r < 0.1f) r = 0.1f;
  if (r > 2.0f) r = 2.0f;
  const float offset = r - 1.0f;
  const float v = offset * 100.0f;
  // After the clamp v lies within -90 … 100, so the conversion cannot overflow; the final clamp
  // keeps the engine's range even so.
  auto engine = static_cast<std::int32_t>(std::round(v));
  if (engine < -100) engine = -100;
  if (engine > 100) engine = 100;
  return std::to_string(engine);
}

std::string engine_language(const std::string& lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

std::string first_scalars(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (is_continuation(static_cast<unsigned char>(text[pos]))) continue;
    if (count == limit) return text.substr(0, pos);
    ++count;
  }
  return text;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (c >= 0x0009 && c <= 0x000D) || (c >= 0x2000 && c <= 0x200A);
  }
}

bool is_blank(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_white_space(decode(text, pos))) return false;
  }
  return true;
}

std::vector<std::string> speak_argv(const std::string& rate,
                                    const std::optional<std::string>& language,
                                    const std::string& text) {
  std::vector<std::string> argv{"spd-say", "-r", rate};
  if (language) {
    argv.push_back("-l");
    argv.push_back(*language);
  }
  argv.push_back("--");
  argv.push_back(text);
  return argv;
}

}  // namespace fomel::speech
