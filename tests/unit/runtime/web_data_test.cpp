// Names and folders: the base name a download may take, the free name beside existing files, the
// rename that never replaces, the once-only move of old website data, the tightening of modes,
// and what keeps the sandbox off.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "shell/runtime/downloads.h"
#include "shell/runtime/single_instance.h"
#include "shell/runtime/web_data.h"

namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "web-data-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const fs::path& path, const std::string& text = "x", mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static unsigned mode(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }
  fs::path dir_;
};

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
  const std::string repaired = shell::safe_download_name("a\xff.txt");
  EXPECT_TRUE(g_utf8_validate(repaired.c_str(), -1, nullptr)) << repaired;
  EXPECT_EQ(repaired.substr(repaired.size() - 4), ".txt");

  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "د";  // two bytes each
  long_name += ".pdf";
  const std::string cut = shell::safe_download_name(long_name);
  EXPECT_LE(cut.size(), 200u);
  EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
  EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
}

TEST_F(Folder, FreeNameCountsPastEveryTakenName) {
  struct Case {
    const char* name;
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
    const fs::path folder = dir_ / c.name;
    fs::create_directories(folder);
    for (std::string taken : c.taken) {
      if (taken.back() == '/') {
        fs::create_directories(folder / taken);
      } else if (taken.back() == '@') {
        taken.pop_back();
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
  EXPECT_FALSE(fs::exists(dir_ / ".part"));

  // A temporary file that went missing is an error with the system's words, and nothing moves.
  const shell::Placed missing =
      shell::place_download((dir_ / ".gone").string(), dir_.string(), "report.csv");
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "report (2).csv"));
}

TEST_F(Folder, OldWebDataMovesOnlyWhenTheNewFolderIsMissing) {
  touch(dir_ / "old/localstorage/a", "old");
  const auto moved = shell::migrate_folder((dir_ / "old").string(), (dir_ / "new/id").string());
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->rfind("moved the web data of ", 0), 0u) << *moved;
  EXPECT_EQ(read(dir_ / "new/id/localstorage/a"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "old"));

  // Both there: neither is touched, and nothing is said.
  touch(dir_ / "old/localstorage/a", "older");
  EXPECT_EQ(shell::migrate_folder((dir_ / "old").string(), (dir_ / "new/id").string()),
            std::nullopt);
  EXPECT_EQ(read(dir_ / "old/localstorage/a"), "older");
  EXPECT_EQ(read(dir_ / "new/id/localstorage/a"), "old");

  // No old folder, or an old name that is a file: nothing to do.
  EXPECT_EQ(shell::migrate_folder((dir_ / "none").string(), (dir_ / "other").string()),
            std::nullopt);
  touch(dir_ / "plain");
  EXPECT_EQ(shell::migrate_folder((dir_ / "plain").string(), (dir_ / "other").string()),
            std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(Folder, MakePrivateTightensFoldersAndFilesButNoLinkTarget) {
  touch(dir_ / "data/sub/file", "x", 0664);
  touch(dir_ / "data/run", "x", 0755);
  touch(dir_ / "outside", "x", 0644);
  fs::permissions(dir_ / "data/sub", fs::perms(0755));
  fs::create_symlink(dir_ / "outside", dir_ / "data/link");
  EXPECT_EQ(shell::make_private((dir_ / "data").string()), std::nullopt);
  EXPECT_EQ(mode(dir_ / "data"), 0700u);
  EXPECT_EQ(mode(dir_ / "data/sub"), 0700u);
  EXPECT_EQ(mode(dir_ / "data/sub/file"), 0600u);
  EXPECT_EQ(mode(dir_ / "data/run"), 0700u);
  EXPECT_EQ(mode(dir_ / "outside"), 0644u);

  const auto missing = shell::make_private((dir_ / "none").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("(os error 2)"), std::string::npos) << *missing;
}

TEST_F(Folder, SandboxNeedsBothHelperPrograms) {
  touch(dir_ / "bwrap", "#!/bin/sh\n", 0755);
  touch(dir_ / "proxy", "#!/bin/sh\n", 0755);
  touch(dir_ / "not-executable", "", 0644);
  const std::string bwrap = (dir_ / "bwrap").string(), proxy = (dir_ / "proxy").string();
  const std::string none = (dir_ / "none").string(), plain = (dir_ / "not-executable").string();
  EXPECT_EQ(shell::sandbox_blocker(bwrap.c_str(), proxy.c_str()), std::nullopt);
  EXPECT_EQ(shell::sandbox_blocker(none.c_str(), proxy.c_str()),
            none + " (package bubblewrap) is not installed");
  EXPECT_EQ(shell::sandbox_blocker(bwrap.c_str(), plain.c_str()),
            plain + " (package xdg-dbus-proxy) is not installed");
  EXPECT_EQ(
      shell::sandbox_blocker(none.c_str(), none.c_str()),
      none + " (package bubblewrap) and " + none + " (package xdg-dbus-proxy) are not installed");
}

TEST(SingleInstance, ObjectPathFollowsTheIdentifier) {
  EXPECT_EQ(shell::application_object_path("io.fomel.desktop.wealth"), "/io/fomel/desktop/wealth");
  EXPECT_EQ(shell::application_object_path("org.example.my-app"), "/org/example/my_app");
}

}  // namespace
