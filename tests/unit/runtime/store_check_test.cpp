// The cookie store's check at start: damaged stores told from sound ones, and one set aside with
// its journals under a free name.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/runtime/store_check.h"
#include "temp_folder.h"

namespace {

// A store as SQLite makes it, with a table of a few hundred rows over several pages.
void make_store(const fs::path& path) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TABLE c(k TEXT PRIMARY KEY, v TEXT);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                   "INSERT INTO c SELECT 'key' || i, hex(randomblob(40)) FROM n;",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(Folder, DamagedStoresAreToldFromSoundOnes) {
  make_store(dir_ / "sound.sqlite");
  touch(dir_ / "empty.sqlite", "");  // SQLite takes an empty file for an empty database
  touch(dir_ / "noise.sqlite", std::string(8192, '\x5a'));
  // The header survives, a page in the middle does not.
  make_store(dir_ / "torn.sqlite");
  {
    std::fstream torn(dir_ / "torn.sqlite", std::ios::in | std::ios::out | std::ios::binary);
    torn.seekp(4096);  // the second page, its header first
    torn << std::string(3000, '\xff');
  }
  struct Case {
    const char* name;
    std::optional<std::string> damage;
  } cases[] = {
      {"missing.sqlite", std::nullopt},
      {"sound.sqlite", std::nullopt},
      {"empty.sqlite", std::nullopt},
      {"noise.sqlite", "file is not a database"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::damaged_store((dir_ / c.name).string()), c.damage) << c.name;
  }
  EXPECT_TRUE(shell::damaged_store((dir_ / "torn.sqlite").string()).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "missing.sqlite")) << "the check made a file";
}

TEST_F(Folder, ADamagedStoreGoesAsideWithItsJournalsUnderAFreeName) {
  for (const char* suffix : {"", "-wal", "-shm"})
    touch(dir_ / (std::string("c.sqlite") + suffix), suffix);
  touch(dir_ / "c.sqlite.damaged-20270102-080000", "an earlier one");
  const auto aside = shell::set_store_aside((dir_ / "c.sqlite").string(), "20270102-080000");
  ASSERT_TRUE(aside) << aside.error();
  EXPECT_EQ(*aside, (dir_ / "c.sqlite.damaged-20270102-080000-2").string());
  EXPECT_EQ(read(*aside + "-wal"), "-wal");
  EXPECT_EQ(read(*aside + "-shm"), "-shm");
  EXPECT_EQ(read(dir_ / "c.sqlite.damaged-20270102-080000"), "an earlier one");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    EXPECT_FALSE(fs::exists(dir_ / (std::string("c.sqlite") + suffix))) << suffix;

  touch(dir_ / "noise.sqlite", std::string(8192, '\x5a'));
  const auto said = shell::repair_store((dir_ / "noise.sqlite").string());
  ASSERT_TRUE(said.has_value());
  EXPECT_TRUE(
      said->starts_with("noise.sqlite could not be read (file is not a database); it is "
                        "kept as noise.sqlite.damaged-"))
      << *said;
  EXPECT_FALSE(fs::exists(dir_ / "noise.sqlite"));
  make_store(dir_ / "sound.sqlite");
  EXPECT_EQ(shell::repair_store((dir_ / "sound.sqlite").string()), std::nullopt);
}

// Every store of a name below a folder, each named by its path from there; links are not followed.
TEST_F(Folder, StoresBelowAFolderAreCheckedEachByItsPath) {
  make_store(dir_ / "db/a/IndexedDB.sqlite3");
  touch(dir_ / "db/b/IndexedDB.sqlite3", std::string(8192, '\x5a'));
  touch(dir_ / "outside/IndexedDB.sqlite3", std::string(8192, '\x5a'));
  fs::create_directory_symlink(dir_ / "outside", dir_ / "db/c");
  const auto said = shell::repair_stores_below((dir_ / "db").string(), "IndexedDB.sqlite3");
  ASSERT_TRUE(said.has_value());
  EXPECT_TRUE(
      said->starts_with("b/IndexedDB.sqlite3 could not be read (file is not a database); "
                        "it is kept as IndexedDB.sqlite3.damaged-"))
      << *said;
  EXPECT_EQ(said->find("could not be read", said->find("could not be read") + 1), std::string::npos)
      << "more than one was set aside: " << *said;
  EXPECT_TRUE(fs::exists(dir_ / "db/a/IndexedDB.sqlite3"));
  EXPECT_FALSE(fs::exists(dir_ / "db/b/IndexedDB.sqlite3"));
  EXPECT_TRUE(fs::exists(dir_ / "outside/IndexedDB.sqlite3"));
  EXPECT_EQ(shell::repair_stores_below((dir_ / "db").string(), "IndexedDB.sqlite3"), std::nullopt);
  EXPECT_EQ(shell::repair_stores_below((dir_ / "none").string(), "IndexedDB.sqlite3"),
            std::nullopt);
}

}  // namespace
