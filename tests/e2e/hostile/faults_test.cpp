// Faults of the machine the shell runs on, met by a running shell: a search path without `which`,
// `spd-say` or `xdg-open`, and a temporary folder that cannot hold the update folder. Each call
// ends with its fixed message, nothing is started, the shell keeps running and a later update
// works once the folder is usable.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>

#include "fomel/identity.h"
#include "harness.h"
#include "private_desktop.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json ok(json v) { return {{"ok", std::move(v)}}; }
json err(const std::string& reason) { return {{"err", reason}, {"type", "string"}}; }

struct Env {
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env() { old_ ? (void)setenv(name_, old_->c_str(), 1) : (void)unsetenv(name_); }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Faults, MissingProgramsAndAnUnusableTemporaryFolder) {
  char root[] = "/tmp/fomel-faults-XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  const fs::path empty = fs::path(root) / "empty", which_only = fs::path(root) / "which-only";
  fs::create_directories(empty);
  fs::create_directories(which_only);
  fs::create_symlink("/usr/bin/which", which_only / "which");
  const fs::path tmp = fs::path(root) / "tmp";
  fs::create_directories(tmp);
  // A desktop with a program for Debian packages, so that the missing opener is what fails; set
  // before the toolkit starts, since GLib reads these folders once.
  const auto desktop_vars = fomel::testing::private_desktop(
      fs::path(root) / "desktop", {{"installer", "application/vnd.debian.binary-package;"}});
  std::list<Env> desktop;
  for (const auto& [name, value] : desktop_vars) desktop.emplace_back(name.c_str(), value);

  e2e::with_page({}, [&](e2e::Driver& d) {
    {
      Env path("PATH", empty.string());
      EXPECT_EQ(d.eval("return await call('tts_available', {});"), ok(false));
      EXPECT_EQ(d.eval("return await call('tts_speak', { text: 'x' });"), err("no tts backend"));
      EXPECT_EQ(d.eval("return await call('tts_stop', {});"), ok(nullptr));
    }
    {
      Env path("PATH", which_only.string());
      EXPECT_EQ(d.eval("return await call('tts_speak', { text: '   ' });"), err("no tts backend"));
    }
    {
      // sysfs refuses new folders even to root; others are refused by its permission bits.
      Env tmpdir("TMPDIR", "/sys/kernel");
      EXPECT_EQ(d.eval("return await call('fomel_update_begin', { filename: 'a.deb', total: 3 });"),
                err(geteuid() == 0 ? "Operation not permitted (os error 1)"
                                   : "Permission denied (os error 13)"));
      EXPECT_EQ(d.eval("return await call('fomel_update_chunk', { data: 'QUJD' });"),
                err("no download in progress"));
    }
    {
      Env tmpdir("TMPDIR", tmp.string());
      Env path("PATH", empty.string());
      const json begun =
          d.eval("return await call('fomel_update_begin', { filename: 'a.deb', total: 3 });");
      EXPECT_EQ(begun, ok((tmp / "fomel-update" / "a.deb").string()));
      EXPECT_EQ(d.eval("return await call('fomel_update_chunk', { data: 'QUJD' });"), ok(3));
      EXPECT_EQ(d.eval("return await call('fomel_update_install', {});"),
                err("No such file or directory (os error 2)"));
      // A failed start asks for no exit: the page is still answered after the exit delay.
      d.pump(1300);
      EXPECT_EQ(d.eval("return await call('plugin:app|version', {});"), ok(fomel::identity::kVersion));
    }
  });
  fs::remove_all(root);
}

}  // namespace
