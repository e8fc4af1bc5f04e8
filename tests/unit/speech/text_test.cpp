#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <string>

#include "main/speech/tts.h"

namespace fomel::speech {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(EngineRate, Table) {
  struct Case {
    float rate;
    const char* want;
  } cases[] = {
      {1.0f, "0"},
      {0.5f, "-50"},
      {1.5f, "50"},
      {1.25f, "25"},
      {0.9f, "-10"},
      {2.0f, "100"},
      {3.0f, "100"},
      {0.1f, "-90"},
      {0.05f, "-90"},
      {0.0f, "-90"},
      {-1.0f, "-90"},
      {0.125f, "-88"},
      {0.755f, "-25"},
      {1.005f, "0"},
      {1e30f, "100"},
      // Not reachable from JSON, but a NaN must not reach the engine as garbage.
      {std::nanf(""), "0"},
      {-INFINITY, "-90"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_rate(c.rate), c.want) << "rate " << c.rate;
  }
}

TEST(EngineLanguage, PartBeforeFirstSeparator) {
  struct Case {
    const char* lang;
    const char* want;
  } cases[] = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"zh-Hant-TW", "zh"}, {"de", "de"},
      {"", ""},        {"-x", ""},      {"pt_BR-x", "pt"},    {"EN-us", "EN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_language(c.lang), c.want) << "lang " << c.lang;
  }
}

TEST(FirstScalars, CutsWholeCharacters) {
  const std::string astral = utf8(0x1F600);  // four bytes
  const std::string persian = utf8(0x0633);  // two bytes
  const std::string cjk = utf8(0x4E2D);      // three bytes
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"empty", "", ""},
      {"shorter", "hello", "hello"},
      {"401 ascii", repeat("a", 400) + "b", repeat("a", 400)},
      {"400 astral whole", repeat(astral, 400), repeat(astral, 400)},
      {"401 astral", repeat(astral, 401), repeat(astral, 400)},
      {"mixed widths", repeat(persian + cjk, 200) + astral, repeat(persian + cjk, 200)},
      {"cut inside nothing", repeat(cjk, 399) + astral + "x", repeat(cjk, 399) + astral},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_scalars(c.text, kMaxSpokenScalars), c.want) << c.name;
  }
}

TEST(WhiteSpace, MatchesTheUnicodeProperty) {
  int members = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool want = u_isUWhiteSpace(static_cast<UChar32>(c));
    members += want;
    ASSERT_EQ(is_white_space(c), want) << std::hex << "U+" << static_cast<uint32_t>(c);
    ASSERT_EQ(is_blank(utf8(c)), want) << std::hex << "U+" << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(members, 25);  // the size of the property in Unicode 15
}

TEST(WhiteSpace, BlankTexts) {
  struct Case {
    std::string text;
    bool blank;
  } cases[] = {
      {"", true},
      {"   ", true},
      {" \t\n" + utf8(0x3000) + utf8(0x00A0), true},
      {" a ", false},
      {"  " + utf8(0x200B), false},  // zero width space is not white space
      {" \xE3\x80", false},          // a truncated ideographic space
      {"\xA0", false},               // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_blank(c.text), c.blank) << "'" << c.text << "'";
  }
}

TEST(SpeakArgv, Layout) {
  using V = std::vector<std::string>;
  EXPECT_EQ(speak_argv("-50", std::string("fa"), "-5 percent"),
            (V{"spd-say", "-r", "-50", "-l", "fa", "--", "-5 percent"}));
  EXPECT_EQ(speak_argv("0", std::string(""), "x"), (V{"spd-say", "-r", "0", "-l", "", "--", "x"}));
  EXPECT_EQ(speak_argv("100", std::nullopt, " two words "),
            (V{"spd-say", "-r", "100", "--", " two words "}));
}

}  // namespace
}  // namespace fomel::speech
