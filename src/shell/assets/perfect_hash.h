#pragma once
// The two-level hash behind the asset table. A key first picks a bucket with the table's seed; the
// bucket's displacement then picks the key's slot. The build searches displacements until every
// key of a bucket lands on a slot of its own, so a lookup costs two hashes and one comparison.
// The build tool and the runtime must hash alike, which is why both use this header.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::assets {

// FNV-1a over the key, then a 32-bit avalanche so that nearby seeds give unrelated hashes.
constexpr std::uint32_t key_hash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ (seed * 0x9e3779b9u);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// The index form of the table: slots[slot] is the index of the key that lives there.
struct PerfectHash {
  std::uint32_t seed = 0;
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::uint32_t> slots;          // one per key
};

constexpr std::uint32_t bucket_of(std::string_view key, std::uint32_t seed,
                                  std::size_t bucket_count) {
  return static_cast<std::uint32_t>(key_hash(key, seed) % bucket_count);
}

constexpr std::uint32_t slot_of(std::string_view key, std::uint32_t displacement,
                                std::size_t slot_count) {
  return static_cast<std::uint32_t>(key_hash(key, displacement ^ 0x5bd1e995u) % slot_count);
}

// Builds a minimal perfect hash over distinct keys; fails on duplicates.
Result<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace shell::assets
