// Website data's folders: the once-only move of old website data, the tightening of modes, and
// what keeps the sandbox off.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "shell/runtime/single_instance.h"
#include "shell/runtime/web_data.h"
#include "temp_folder.h"

namespace {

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
