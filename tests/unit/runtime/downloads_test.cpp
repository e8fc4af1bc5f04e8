// Download names and their placing: the base name a download may take, the free name beside
// existing files, and the rename that never replaces.

#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

#include "shell/runtime/downloads.h"
#include "temp_folder.h"

namespace {

// Both kinds of slash separate folders and only the last part counts; then leading dots and spaces
// go, so `../../.bashrc` becomes `bashrc`. When nothing remains, as with `a/b/`, the name is
// `download`. Control characters are dropped one by one: the escape byte goes, but the `[31m`
// after it stays.
TEST(SafeDownloadName, KeepsOnlyAPlainBaseName) {
  struct Case {
    const char* suggested;
    const char* safe;
  } cases[] = {
      {"report.csv", "report.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\win.ini", "win.ini"},
      {"a/b/", "download"},
      {"...", "download"},
      {"", "download"},
      {"  . hidden.txt  ", "hidden.txt"},
      {"tab\there\nnew\x7fline.txt", "tabherenewline.txt"},
      {"\x1b[31mred.txt", "[31mred.txt"},
      {"گزارش.csv", "گزارش.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::safe_download_name(c.suggested), c.safe) << c.suggested;
  }
}

TEST(SafeDownloadName, RepairsInvalidUtf8AndCutsLongNamesAtACharacter) {
  // The byte 0xff never occurs in UTF-8. Which replacement it gets is left open here; the result
  // must be valid and keep its ending.
  const std::string repaired = shell::safe_download_name("a\xff.txt");
  EXPECT_TRUE(g_utf8_validate(repaired.c_str(), -1, nullptr)) << repaired;
  EXPECT_EQ(repaired.substr(repaired.size() - 4), ".txt");

  std::string long_name;
  // With the ending this makes 150 * 2 + 4 = 304 bytes, over the limit of 200, which counts bytes
  // and not letters.
  for (int i = 0; i < 150; ++i) long_name += "د";  // two bytes each
  long_name += ".pdf";
  const std::string cut = shell::safe_download_name(long_name);
  EXPECT_LE(cut.size(), 200u);
  // A cut through the middle of a two-byte letter would fail here.
  EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
  EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
}

// The number goes before the last dot, so `archive.tar.gz` becomes `archive.tar (1).gz`, and to
// the end of a name without one.
TEST_F(Folder, FreeNameCountsPastEveryTakenName) {
  struct Case {
    const char* name;
    // A trailing `/` asks for a folder and a trailing `@` for a dangling link; anything else
    // becomes a file.
    std::vector<const char*> taken;
    const char* free;
  } cases[] = {
      {"report.csv", {}, "report.csv"},
      {"report.csv", {"report.csv"}, "report (1).csv"},
      {"report.csv", {"report.csv", "report (1).csv", "report (2).csv"}, "report (3).csv"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"README", {"README"}, "README (1)"},
      // A folder or a dangling link of that name is taken too.
      {"data", {"data/"}, "data (1)"},
      {"link.txt", {"link.txt@"}, "link (1).txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows with the same name share this folder and what earlier rows put there. The `report.csv`
    // rows therefore go from no taken names to three; in another order the first would find its
    // name taken.
    const fs::path folder = dir_ / c.name;
    fs::create_directories(folder);
    for (std::string taken : c.taken) {
      if (taken.back() == '/') {
        fs::create_directories(folder / taken);
      } else if (taken.back() == '@') {
        taken.pop_back();
        // The target is never created, so a check that follows links would call this name free.
        fs::create_symlink(dir_ / "nowhere", folder / taken);
      } else {
        touch(folder / taken);
      }
    }
    EXPECT_EQ(shell::free_download_name(folder.string(), c.name), c.free);
  }
}

TEST_F(Folder, PlacingADownloadNeverReplacesAFile) {
  touch(dir_ / "report.csv", "mine");
  touch(dir_ / ".part", "new");
  const shell::Placed placed =
      shell::place_download((dir_ / ".part").string(), dir_.string(), "report.csv");
  ASSERT_EQ(placed.error, "");
  EXPECT_EQ(placed.path, (dir_ / "report (1).csv").string());
  EXPECT_EQ(read(dir_ / "report.csv"), "mine");
  EXPECT_EQ(read(dir_ / "report (1).csv"), "new");
  // The file was moved, not copied.
  EXPECT_FALSE(fs::exists(dir_ / ".part"));

  // A temporary file that went missing is an error with the system's words, and nothing moves.
  const shell::Placed missing =
      shell::place_download((dir_ / ".gone").string(), dir_.string(), "report.csv");
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
  // This is the next free name after the first placing, so it is where a failed one could have
  // left something.
  EXPECT_FALSE(fs::exists(dir_ / "report (2).csv"));
}

}  // namespace
