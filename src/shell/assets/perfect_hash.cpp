#include "shell/assets/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace shell::assets {
namespace {

constexpr std::uint32_t kMaxDisplacementTries = 1u << 22;
constexpr std::uint32_t kMaxSeeds = 64;

// One attempt with a given seed; false when some bucket finds no displacement, so the caller can
// spread the keys differently with the next seed.
bool try_seed(std::span<const std::string_view> keys, std::uint32_t seed, PerfectHash& out) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = std::max<std::size_t>(1, n / 2);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < n; ++i)
    buckets[bucket_of(keys[i], seed, bucket_count)].push_back(i);

  // Crowded buckets first, while most slots are still free.
  std::vector<std::uint32_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  constexpr std::uint32_t kFree = UINT32_MAX;
  std::vector<std::uint32_t> slots(n, kFree);
  std::vector<std::uint32_t> displacements(bucket_count, 0);
  std::vector<std::uint32_t> taken;
  for (std::uint32_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) break;
    bool placed = false;
    for (std::uint32_t d = 0; d < kMaxDisplacementTries && !placed; ++d) {
      taken.clear();
      placed = true;
      for (std::uint32_t key : members) {
        const std::uint32_t s = slot_of(keys[key], d, n);
        if (slots[s] != kFree || std::find(taken.begin(), taken.end(), s) != taken.end()) {
          placed = false;
          break;
        }
        taken.push_back(s);
      }
      if (placed) {
        for (std::size_t k = 0; k < members.size(); ++k) slots[taken[k]] = members[k];
        displacements[b] = d;
      }
    }
    if (!placed) return false;
  }
  out.seed = seed;
  out.displacements = std::move(displacements);
  out.slots = std::move(slots);
  return true;
}

}  // namespace

Result<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  const auto dup = std::adjacent_find(sorted.begin(), sorted.end());
  if (dup != sorted.end()) return make_error("duplicate key " + std::string(*dup));
  if (keys.size() >= UINT32_MAX) return make_error("too many keys");

  PerfectHash hash;
  if (keys.empty()) return hash;
  for (std::uint32_t seed = 0; seed < kMaxSeeds; ++seed) {
    if (try_seed(keys, seed, hash)) return hash;
  }
  return make_error("no perfect hash found");
}

}  // namespace shell::assets
