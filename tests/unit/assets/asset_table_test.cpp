#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets/asset_server.h"
#include "shell/assets/perfect_hash.h"
#include "test_support.h"

namespace {

using shell::assets::AssetEntry;
using shell::assets::AssetTable;
using shell::assets::build_perfect_hash;

TEST(PerfectHash, EveryKeyFindsItsOwnEntryAndOthersMiss) {
  for (std::size_t n : {1u, 2u, 3u, 17u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/page" + std::to_string(i) + ".html");
    const fomel::test::HandTable hand(keys);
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
  const fomel::test::HandTable hand(
      {"/index.html", "/garbage", "/truncated", "/trailing", "/empty"},
      {fomel::test::brotli("good"), {0xff, 0xff, 0xff, 0xff, 0x00, 0x13}, truncated, trailing, {}});
  const AssetTable table = hand.table();
  EXPECT_EQ(table.get("/index.html"), "good");
  for (const char* key : {"/garbage", "/truncated", "/trailing", "/empty"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
    // The local page server then falls back as for any key it does not have.
    const auto served = shell::assets::resolve_asset_request(table, key);
    ASSERT_TRUE(served.has_value()) << key;
    EXPECT_EQ(served->key, "/index.html");
  }
  EXPECT_EQ(table.keys().size(), 5u);
}

TEST(AssetTable, InconsistentPartsMissInsteadOfReadingOutOfBounds) {
  const std::vector<std::uint8_t> blob = fomel::test::brotli("x");
  const AssetEntry entries[] = {{"/a", blob}, {"/b", blob}};
  const std::uint32_t displacements[] = {0};
  const std::uint32_t short_slots[] = {0};
  const std::uint32_t wild_slots[] = {7, 9};
  EXPECT_EQ(AssetTable(entries, 0, displacements, short_slots).get("/a"), std::nullopt);
  EXPECT_EQ(AssetTable(entries, 0, displacements, wild_slots).get("/a"), std::nullopt);
  EXPECT_EQ(AssetTable(entries, 0, {}, wild_slots).get("/a"), std::nullopt);
  EXPECT_EQ(AssetTable({}, 0, {}, {}).get("/a"), std::nullopt);
}

}  // namespace
