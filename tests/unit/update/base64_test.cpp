#include "main/update/base64.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base64_reference.h"

namespace fomel::update {
namespace {

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct DecodeCase {
  std::string input;
  std::string expected;  // the bytes when it decodes
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class Base64Decodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decodes, GivesTheBytes) {
  const auto decoded = decode_base64(GetParam().input);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(bytes_text(*decoded), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Base64Decodes,
    ::testing::Values(DecodeCase{"aGVsbG8=", "hello"},
                      DecodeCase{"aGVs bG8", "hello"},  // blank inside a group, no padding
                      DecodeCase{"aGVsbG8=garbage!",
                                 "hello"},                   // '=' ends the text, whatever follows
                      DecodeCase{"aGVsbG8=*\x80", "hello"},  // even illegal characters after it
                      DecodeCase{"QQ", "A"},                 // 2 symbols: one byte
                      DecodeCase{"QUI", "AB"},               // 3 symbols: two bytes
                      DecodeCase{"Q", ""},                   // 1 symbol: no byte
                      DecodeCase{"", ""},                    //
                      DecodeCase{"=", ""},                   //
                      DecodeCase{"QR", "A"},                 // left-over bits need not be zero
                      DecodeCase{"QUJ", "AB"},               //
                      DecodeCase{" \t\r\nQUJD\n", "ABC"},    // the four blanks, before and after
                      DecodeCase{"Q\nU\tJ\rD RE VG", "ABCDEF"},  // blanks splitting every group
                      DecodeCase{"QU=JD", "A"},            // padding in mid-text still ends it
                      DecodeCase{"+/+/", "\xfb\xff\xbf"},  // the two last symbols of the alphabet
                      DecodeCase{"AAAA", std::string(3, '\0')},   //
                      DecodeCase{"QUJDREVG\nR0hJ", "ABCDEFGHI"})  // line breaks between groups
);

class Base64Refuses : public ::testing::TestWithParam<std::string> {};

TEST_P(Base64Refuses, WithBadBase64) {
  const auto decoded = decode_base64(GetParam());
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), "bad base64");
}

INSTANTIATE_TEST_SUITE_P(IllegalCharacters, Base64Refuses,
                         ::testing::Values("aGVsbG8*",                   // punctuation
                                           "aGVs-bG8",                   // URL-safe alphabet
                                           "aGVs_bG8",                   //
                                           "aGVs\fbG8",                  // form feed is no blank
                                           "aGVs\vbG8",                  // nor vertical tab
                                           std::string("aGVs\0bG8", 8),  // NUL
                                           "aGVs\x80"
                                           "bG8",           // non-ASCII
                                           "\xc3\xa9QUJD",  // UTF-8 letter
                                           "QUJDREVG*",     // after whole groups
                                           "*QUJD"));       // before any symbol

// Blanks at arbitrary places move the stream off and back on group boundaries; GLib's decoder
// serves as the reference for every length and position.
TEST(Base64, AgreesWithGlibOnRandomTextWithBlanks) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 500; ++round) {
    std::string data(rng() % 200, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string text = encoded;
    g_free(encoded);
    if (round % 2 == 0) {
      while (!text.empty() && text.back() == '=') text.pop_back();
    }
    const int blanks = static_cast<int>(rng() % 8);
    for (int i = 0; i < blanks; ++i) {
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(rng() % (text.size() + 1)),
                  " \t\r\n"[rng() % 4]);
    }
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text;
    ASSERT_EQ(bytes_text(*decoded), data) << text;
  }
}

// Long texts are decoded in blocks of 32 symbols. Each of the 256 byte values, put at any place of
// such a text, must act as it does alone: refused, skipped, ending the text, or one symbol.
TEST(Base64, EveryByteAtEveryPlaceOfALongText) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(99);
  std::string base(160, 'A');
  for (char& c : base) c = kAlphabet[rng() % 64];
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      const auto expected = testing::reference_base64(text);
      std::vector<std::uint8_t> out(base64_capacity(text.size()));
      const auto size = decode_base64_into(text, out.data());
      ASSERT_EQ(size.has_value(), expected.has_value()) << "byte " << byte << " at " << at;
      if (size) {
        ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*size)),
                  *expected)
            << "byte " << byte << " at " << at;
      }
    }
  }
}

TEST(Base64, NeverNeedsMoreThanTheReservedRoom) {
  // A text of only symbols packs the most bytes per character; past 48 characters the block
  // decoder's wide stores are in play.
  for (std::size_t n = 0; n < 160; ++n) {
    const std::string text(n, 'A');
    std::vector<std::uint8_t> out(base64_capacity(n) + 16, 0xAA);
    const auto size = decode_base64_into(text, out.data());
    ASSERT_TRUE(size.has_value());
    EXPECT_LE(*size, base64_capacity(n));
    for (std::size_t i = base64_capacity(n); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << n;
  }
}

}  // namespace
}  // namespace fomel::update
