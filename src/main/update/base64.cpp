#include "main/update/base64.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FOMEL_BASE64_AVX2 1
#endif

namespace fomel::update {
namespace {

// Symbol values 0..63; the other codes have one of the two top bits set, so one OR over a group of
// four tells whether the group can take the fast path.
constexpr std::uint8_t kBlank = 0x40;
constexpr std::uint8_t kEnd = 0x41;
constexpr std::uint8_t kIllegal = 0x80;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kIllegal;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(i);
    table['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  for (unsigned char blank : {'\t', '\n', '\r', ' '}) table[blank] = kBlank;
  table['='] = kEnd;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

// For the fast path: each symbol's bits already at their place in the little-endian word whose
// three low bytes are the group's output, so a group costs four loads, three ORs and one store.
// A non-symbol sets bit 24, which no symbol touches.
constexpr std::uint32_t kNotSymbol = 1u << 24;

struct GroupTables {
  std::array<std::uint32_t, 256> first, second, third, fourth;
};

constexpr GroupTables make_group_tables() {
  GroupTables t{};
  for (int c = 0; c < 256; ++c) {
    const std::uint32_t v = kTable[c];
    if (v >= 64) {
      t.first[c] = t.second[c] = t.third[c] = t.fourth[c] = kNotSymbol;
      continue;
    }
    t.first[c] = v << 2;
    t.second[c] = v >> 4 | (v & 0x0F) << 12;
    t.third[c] = (v >> 2) << 8 | (v & 0x03) << 22;
    t.fourth[c] = v << 16;
  }
  return t;
}

constexpr GroupTables kGroup = make_group_tables();

#ifdef FOMEL_BASE64_AVX2
// Blocks of 32 symbols at a time, on processors with AVX2. A character is told apart by its two
// nibbles: the high nibble picks one of five classes (one bit each in `kHighClass`), and
// `kLowRefuses[low]` holds the classes in which that low nibble is no symbol, so a block is all
// symbols exactly when no byte has a bit in both. A symbol's value is the character plus an offset
// that its high nibble decides, except '/', which shares its high nibble with '+' and is moved to
// the entry before. Stops at the first block holding anything else (blank, '=', illegal), and
// while fewer than 48 characters are left: each store writes 32 bytes for 24, and the room
// reserved for the remaining text covers those 8 spare bytes only from there on.
__attribute__((target("avx2"))) void decode_blocks_avx2(const unsigned char*& in,
                                                        const unsigned char* end,
                                                        std::uint8_t*& out) {
  // Classes: 0x01 no symbol at all (0x0_, 0x1_, 0x8_ to 0xF_), 0x02 '+' and '/', 0x04 digits,
  // 0x08 'A'-'O' and 'a'-'o', 0x10 'P'-'Z' and 'p'-'z'.
  const __m256i high_class =
      _mm256_setr_epi8(0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x08, 0x10, 0x01, 0x01, 0x01, 0x01, 0x01,
                       0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x08, 0x10, 0x01, 0x01,
                       0x01, 0x01, 0x01, 0x01, 0x01, 0x01);
  const __m256i low_refuses =
      _mm256_setr_epi8(0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x07, 0x15, 0x17,
                       0x17, 0x17, 0x15, 0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
                       0x07, 0x15, 0x17, 0x17, 0x17, 0x15);
  // Offsets by high nibble: '/' (moved to 1) +16, '+' +19, digits +4, upper case -65, lower -71.
  const __m256i offset = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  // The three output bytes of each 32-bit group, most significant first, packed at the front of
  // each 128-bit half; then the two halves' 12 bytes joined.
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');

  while (end - in >= 48) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    const __m256i refused = _mm256_and_si256(_mm256_shuffle_epi8(low_refuses, low),
                                             _mm256_shuffle_epi8(high_class, high));
    if (!_mm256_testz_si256(refused, refused)) break;
    // cmpeq gives -1 for '/', which moves its lookup one entry down.
    const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, slash));
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offset, index));
    // Pairs of 6-bit values into 12 bits, pairs of those into the group's 24 bits.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    in += 32;
    out += 24;
  }
}

bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

}  // namespace

std::optional<std::size_t> decode_base64_into(std::string_view text, std::uint8_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = in + text.size();
  std::uint8_t* const start = out;

  std::uint32_t pending = 0;  // symbols read but not yet turned into bytes, 6 bits each
  int pending_count = 0;

  while (in < end) {
    // Fast path: whole groups of four symbols while the stream is aligned to a group boundary.
    if (pending_count == 0) {
#ifdef FOMEL_BASE64_AVX2
      if (has_avx2()) decode_blocks_avx2(in, end, out);
#endif
      if constexpr (std::endian::native == std::endian::little) {
        // The store writes a fourth, spare byte; the room reserved for the text's trailing
        // symbols covers it, since this path only runs while a whole group is left.
        while (end - in >= 8) {
          const std::uint32_t low = kGroup.first[in[0]] | kGroup.second[in[1]] |
                                    kGroup.third[in[2]] | kGroup.fourth[in[3]];
          const std::uint32_t high = kGroup.first[in[4]] | kGroup.second[in[5]] |
                                     kGroup.third[in[6]] | kGroup.fourth[in[7]];
          if ((low | high) & kNotSymbol) break;
          std::memcpy(out, &low, 4);
          std::memcpy(out + 3, &high, 4);
          out += 6;
          in += 8;
        }
        while (end - in >= 4) {
          const std::uint32_t word = kGroup.first[in[0]] | kGroup.second[in[1]] |
                                     kGroup.third[in[2]] | kGroup.fourth[in[3]];
          if (word & kNotSymbol) break;
          std::memcpy(out, &word, 4);
          out += 3;
          in += 4;
        }
      } else {
        while (end - in >= 4) {
          const std::uint32_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]],
                              d = kTable[in[3]];
          if ((a | b | c | d) & 0xC0) break;
          const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
          out[0] = static_cast<std::uint8_t>(bits >> 16);
          out[1] = static_cast<std::uint8_t>(bits >> 8);
          out[2] = static_cast<std::uint8_t>(bits);
          out += 3;
          in += 4;
        }
      }
      if (in == end) break;
    }

    const std::uint8_t value = kTable[*in++];
    if (value < 64) {
      pending = pending << 6 | value;
      if (++pending_count == 4) {
        out[0] = static_cast<std::uint8_t>(pending >> 16);
        out[1] = static_cast<std::uint8_t>(pending >> 8);
        out[2] = static_cast<std::uint8_t>(pending);
        out += 3;
        pending = 0;
        pending_count = 0;
      }
    } else if (value == kBlank) {
      continue;
    } else if (value == kEnd) {
      break;
    } else {
      return std::nullopt;
    }
  }

  // 2 symbols carry 12 bits (one byte), 3 carry 18 (two bytes); a lone symbol makes no byte.
  if (pending_count == 2) {
    *out++ = static_cast<std::uint8_t>(pending >> 4);
  } else if (pending_count == 3) {
    *out++ = static_cast<std::uint8_t>(pending >> 10);
    *out++ = static_cast<std::uint8_t>(pending >> 2);
  }
  return static_cast<std::size_t>(out - start);
}

shell::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.resize(base64_capacity(text.size()));
  const auto size = decode_base64_into(text, bytes.data());
  if (!size) return shell::make_error(kBadBase64);
  bytes.resize(*size);
  return bytes;
}

}  // namespace fomel::update
