#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets/perfect_hash.h"
#include "test_support.h"

namespace {

using shell::assets::AssetEntry;
using shell::assets::AssetTable;
using shell::assets::build_perfect_hash;

// A table assembled at run time the way the generator assembles it at build time.
struct HandTable {
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<AssetEntry> entries;
  shell::assets::PerfectHash hash;

  HandTable(std::vector<std::string> k, std::vector<std::vector<std::uint8_t>> b)
      : keys(std::move(k)), blobs(std::move(b)) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    auto built = build_perfect_hash(views);
    EXPECT_TRUE(built.ok()) << built.error();
    if (built) hash = *built;
    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], blobs[i], {}});
  }
  HandTable(const HandTable&) = delete;
  AssetTable table() const {
    return AssetTable(entries, hash.seed, hash.displacements, hash.slots);
  }
};

TEST(PerfectHash, EveryKeyFindsItsOwnEntryAndOthersMiss) {
  for (std::size_t n : {1u, 2u, 3u, 17u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys;
    std::vector<std::vector<std::uint8_t>> blobs;
    for (std::size_t i = 0; i < n; ++i) {
      keys.push_back("/page" + std::to_string(i) + ".html");
      blobs.push_back(fomel::test::brotli(keys.back()));
    }
    const HandTable hand(keys, blobs);
    const AssetTable table = hand.table();
    ASSERT_EQ(hand.hash.slots.size(), n);
    for (const std::string& key : keys) EXPECT_EQ(table.get(key), key);
    for (std::size_t i = n; i < n + 200; ++i) {
      EXPECT_EQ(table.get("/page" + std::to_string(i) + ".html"), std::nullopt);
    }
  }
}

TEST(PerfectHash, RefusesDuplicateKeys) {
  const std::vector<std::string_view> keys{"/a", "/b", "/a"};
  const auto built = build_perfect_hash(keys);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "duplicate key /a");
}

TEST(AssetTable, EntryThatDoesNotDecompressCountsAsAbsent) {
  std::vector<std::uint8_t> truncated = fomel::test::brotli(std::string(3000, 'x') + "end");
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> trailing = fomel::test::brotli("good");
  trailing.push_back(0);
  const HandTable hand(
      {"/good", "/garbage", "/truncated", "/trailing", "/empty"},
      {fomel::test::brotli("good"), {0xff, 0xff, 0xff, 0xff, 0x00, 0x13}, truncated, trailing, {}});
  const AssetTable table = hand.table();
  EXPECT_EQ(table.get("/good"), "good");
  for (const char* key : {"/garbage", "/truncated", "/trailing", "/empty"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  }
  EXPECT_EQ(table.keys().size(), 5u);
}

TEST(AssetTable, InconsistentPartsMissInsteadOfReadingOutOfBounds) {
  const std::vector<std::uint8_t> blob = fomel::test::brotli("x");
  const AssetEntry entries[] = {{"/a", blob, {}}, {"/b", blob, {}}};
  const std::uint32_t displacements[] = {0};
  const std::uint32_t short_slots[] = {0};
  const std::uint32_t wild_slots[] = {7, 9};
  EXPECT_EQ(AssetTable(entries, 0, displacements, short_slots).get("/a"), std::nullopt);
  EXPECT_EQ(AssetTable(entries, 0, displacements, wild_slots).get("/a"), std::nullopt);
  EXPECT_EQ(AssetTable(entries, 0, {}, wild_slots).get("/a"), std::nullopt);
  EXPECT_EQ(AssetTable({}, 0, {}, {}).get("/a"), std::nullopt);
}

TEST(AssetTable, CarriesContentSecurityPolicyHashes) {
  const std::vector<std::uint8_t> blob = fomel::test::brotli("<p>");
  const std::string_view page_hashes[] = {"sha256-abc"};
  const std::string_view global[] = {"sha256-g1", "sha256-g2"};
  const AssetEntry entries[] = {{"/p.html", blob, page_hashes}};
  const std::uint32_t displacements[] = {0};
  const std::uint32_t slots[] = {0};
  const AssetTable table(entries, 0, displacements, slots, global);
  ASSERT_EQ(table.csp_hashes("/p.html").size(), 1u);
  EXPECT_EQ(table.csp_hashes("/p.html")[0], "sha256-abc");
  EXPECT_TRUE(table.csp_hashes("/other.html").empty());
  EXPECT_EQ(table.global_csp_hashes().size(), 2u);
}

}  // namespace
