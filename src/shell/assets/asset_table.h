#pragma once
// The embedded local pages: a read-only table, generated at build time, from asset key (the file's
// path inside the page folder, with a leading "/") to the file's bytes as one Brotli stream.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::assets {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

class AssetTable {
 public:
  // `slots[i]` is the index into `entries` of the key that hashes to slot i; `displacements` holds
  // one value per bucket (see perfect_hash.h). Inconsistent parts make every lookup miss rather
  // than read out of bounds.
  constexpr AssetTable(std::span<const AssetEntry> entries, std::uint32_t seed,
                       std::span<const std::uint32_t> displacements,
                       std::span<const std::uint32_t> slots)
      : entries_(entries), seed_(seed), displacements_(displacements), slots_(slots) {}

  // The decompressed bytes, produced afresh on every call; an entry that does not decompress as
  // exactly one Brotli stream counts as absent.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::string_view> keys() const;

 private:
  const AssetEntry* find(std::string_view key) const;

  std::span<const AssetEntry> entries_;
  std::uint32_t seed_;
  std::span<const std::uint32_t> displacements_;
  std::span<const std::uint32_t> slots_;
};

}  // namespace shell::assets
