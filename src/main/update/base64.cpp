#include "main/update/base64.h"

#include <array>
#include <bit>
#include <cstring>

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
