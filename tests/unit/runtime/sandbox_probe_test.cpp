// What keeps the sandbox off: helper programs missing or not executable, and a trial run of
// stand-in helpers that fail in each way, named in the words the user reads.

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/runtime/sandbox_probe.h"
#include "temp_folder.h"

namespace {

// Each call pairs two paths that are good, missing or without an execute bit, and compares the
// whole sentence, so wording and order count as much as the verdict; std::nullopt means nothing
// blocks.
TEST_F(Folder, SandboxNeedsBothHelperPrograms) {
  touch(dir_ / "bwrap", "#!/bin/sh\n", 0755);
  touch(dir_ / "proxy", "#!/bin/sh\n", 0755);
  // No execute bit for anyone, so the file is not executable even when root runs the test.
  touch(dir_ / "not-executable", "", 0644);
  const std::string bwrap = (dir_ / "bwrap").string(), proxy = (dir_ / "proxy").string();
  const std::string none = (dir_ / "none").string(), plain = (dir_ / "not-executable").string();
  EXPECT_EQ(shell::sandbox_blocker(bwrap.c_str(), proxy.c_str()), std::nullopt);
  EXPECT_EQ(shell::sandbox_blocker(none.c_str(), proxy.c_str()),
            none + " (package bubblewrap) is not installed");
  EXPECT_EQ(shell::sandbox_blocker(bwrap.c_str(), plain.c_str()),
            plain + " (package xdg-dbus-proxy) is not executable");
  EXPECT_EQ(
      shell::sandbox_blocker(none.c_str(), none.c_str()),
      none + " (package bubblewrap) and " + none + " (package xdg-dbus-proxy) are not installed");
  // Missing programs are named before those that cannot be executed, whatever the argument order:
  // here the proxy comes first.
  EXPECT_EQ(shell::sandbox_blocker(plain.c_str(), none.c_str()),
            none + " (package xdg-dbus-proxy) is not installed; " + plain +
                " (package bubblewrap) is not executable");
}

// The trial runs bwrap alone, then the proxy inside it; a stand-in bwrap runs what follows "--".
TEST_F(Folder, SandboxTrialNamesWhatFailedAndWhy) {
  const std::string runs =
      "#!/bin/sh\nwhile [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"\n";
  touch(dir_ / "bwrap-runs", runs, 0755);
  touch(dir_ / "bwrap-says",
        "#!/bin/sh\necho 'bwrap: No permissions to create new namespace'>&2\nexit 1\n", 0755);
  touch(dir_ / "bwrap-quiet", "#!/bin/sh\nexit 3\n", 0755);
  // With exec the sleep takes the shell's place, so ending that one process leaves no sleeping
  // child.
  touch(dir_ / "bwrap-hangs", "#!/bin/sh\nexec sleep 30\n", 0755);
  // Passes the run of bwrap alone but fails once --version is among the arguments, before the
  // proxy starts; the silent status 1 is still put down to the proxy. substr(10) drops the
  // "#!/bin/sh\n" that this script already has.
  touch(dir_ / "bwrap-only",
        "#!/bin/sh\ncase \"$*\" in *--version*) exit 1;; esac\n" + runs.substr(10), 0755);
  touch(dir_ / "proxy-ok", "#!/bin/sh\n[ \"$1\" = --version ]\n", 0755);
  touch(dir_ / "proxy-says", "#!/bin/sh\necho 'cannot start'>&2\nexit 1\n", 0755);
  struct Case {
    const char* bwrap;
    const char* proxy;
    std::optional<std::string> reason;  // "@" is the folder
  } cases[] = {
      {"bwrap-runs", "proxy-ok", std::nullopt},
      {"bwrap-says", "proxy-ok", "bwrap: No permissions to create new namespace"},
      {"bwrap-quiet", "proxy-ok", "@/bwrap-quiet ended with status 3"},
      {"bwrap-runs", "proxy-says", "@/proxy-says: cannot start"},
      {"bwrap-only", "proxy-ok", "@/proxy-ok ended with status 1"},
      {"bwrap-hangs", "proxy-ok", "@/bwrap-hangs did not finish a trial run within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bwrap + std::string(" ") + c.proxy);
    std::optional<std::string> expected = c.reason;
    // The folder is known only at run time; "@/bwrap-quiet" becomes its full path.
    if (expected && expected->starts_with("@")) expected = dir_.string() + expected->substr(1);
    const gint64 start = g_get_monotonic_time();
    EXPECT_EQ(shell::sandbox_trial((dir_ / c.bwrap).string(), (dir_ / c.proxy).string(),
                                   {{dir_.string()}, {(dir_ / "none").string()}}, 1000),
              expected);
    // In microseconds: ten seconds leave room above the limit of 1000 ms, yet waiting out the 30 s
    // sleep would fail.
    EXPECT_LT(g_get_monotonic_time() - start, 10 * G_USEC_PER_SEC) << "the trial was not ended";
  }
}


}  // namespace
