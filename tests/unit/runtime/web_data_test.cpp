// Website data's folders: the once-only move of old website data, the tightening of modes (also
// of a folder that cannot be read, as a user's process finds it).

#include <glib.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

// Runs `body` in a child process that has lost the powers that let root read any folder
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), as a user's own process has none; returns its status.
int without_root_powers(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(90);
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(91);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A folder of mode 0000 cannot be read, so a walk does not see inside: it is opened up first.
TEST_F(Folder, MakePrivateOpensUpFoldersItCannotRead) {
  touch(dir_ / "data/locked/inner/file", "x", 0644);
  touch(dir_ / "data/locked/file", "x", 0664);
  fs::permissions(dir_ / "data/locked/inner", fs::perms(0755));
  fs::permissions(dir_ / "data/locked", fs::perms::none);
  ASSERT_EQ(without_root_powers([&] {
              // The fixture holds: without the powers the folder cannot be read.
              if (::opendir((dir_ / "data/locked").c_str()) != nullptr) return 2;
              return shell::make_private((dir_ / "data").string()) ? 1 : 0;
            }),
            0);
  EXPECT_EQ(mode(dir_ / "data/locked"), 0700u);
  EXPECT_EQ(mode(dir_ / "data/locked/inner"), 0700u);
  EXPECT_EQ(mode(dir_ / "data/locked/file"), 0600u);
  EXPECT_EQ(mode(dir_ / "data/locked/inner/file"), 0600u);
}

TEST(SingleInstance, ObjectPathFollowsTheIdentifier) {
  EXPECT_EQ(shell::application_object_path("io.fomel.desktop.wealth"), "/io/fomel/desktop/wealth");
  EXPECT_EQ(shell::application_object_path("org.example.my-app"), "/org/example/my_app");
}

}  // namespace
