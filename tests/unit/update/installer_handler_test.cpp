// The desktop's program for a package, looked up by GIO in a private desktop. GLib reads the XDG
// folders once per process, so every case runs the look-up in a child process of this program
// (`--probe PATH`) with a desktop of its own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/update/installer_handler.h"
#include "private_desktop.h"

namespace fomel::update {
namespace {

namespace fs = std::filesystem;
using fomel::testing::DesktopApp;

constexpr const char* kDeb = "application/vnd.debian.binary-package;";
constexpr const char* kRpm = "application/x-rpm;";

// Exit code of the probe in a child with the private desktop's environment: 0 with a program,
// 1 without, anything else a fault of the probe itself.
int probe(const fs::path& root, const std::vector<DesktopApp>& apps, const std::string& file,
          const std::string& mimeapps_list) {
  const auto env = fomel::testing::private_desktop(root, apps);
  if (!mimeapps_list.empty()) std::ofstream(root / "config" / "mimeapps.list") << mimeapps_list;
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execl("/proc/self/exe", "probe", "--probe", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(InstallerHandler, ADefaultApplicationForThePackageTypeIsNeeded) {
  const struct Case {
    const char* what;
    std::vector<DesktopApp> apps;
    std::string file;
    std::string mimeapps_list;
    bool found;
  } cases[] = {
      {"a program for Debian packages", {{"installer", kDeb}}, "/tmp/x.deb", "", true},
      {"the suffix in upper case", {{"installer", kDeb}}, "/tmp/X.DEB", "", true},
      {"no program at all", {}, "/tmp/x.deb", "", false},
      {"programs for other types only",
       {{"editor", "text/plain;"}, {"rpms", kRpm}},
       "/tmp/x.deb",
       "",
       false},
      {"the program removed for the type by the user",
       {{"installer", kDeb}},
       "/tmp/x.deb",
       "[Removed Associations]\napplication/vnd.debian.binary-package=installer.desktop;\n",
       false},
      {"an rpm with a program for rpms", {{"rpms", kRpm}}, "/tmp/x.rpm", "", true},
      {"an rpm with a program for Debian packages only",
       {{"installer", kDeb}},
       "/tmp/x.rpm",
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string templ = ::testing::TempDir() + "desktop-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    EXPECT_EQ(probe(templ, c.apps, c.file, c.mimeapps_list), c.found ? 0 : 1);
    std::error_code ignored;
    fs::remove_all(templ, ignored);
  }
}

}  // namespace
}  // namespace fomel::update

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) {
    return fomel::update::desktop_has_installer_for(argv[2]) ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
