#pragma once
// A private desktop for GIO's default-application look-up: XDG data and configuration folders
// under one root that hold only the applications a test names, with the system's MIME database
// (shared-mime-info). GLib reads these variables once per process, so they are set before the
// first look-up: at the start of a test process, or in the environment of a child.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fomel::testing {

struct DesktopApp {
  std::string id;          // the desktop file's name without ".desktop"
  std::string mime_types;  // its MimeType value, e.g. "application/vnd.debian.binary-package;"
};

using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

inline EnvironmentVariables private_desktop(const std::filesystem::path& root,
                                            const std::vector<DesktopApp>& apps) {
  namespace fs = std::filesystem;
  const fs::path data = root / "data";
  fs::create_directories(data / "applications");
  for (const char* folder : {"home-data", "config", "config-dirs"})
    fs::create_directories(root / folder);
  std::error_code ignored;
  fs::create_directory_symlink("/usr/share/mime", data / "mime", ignored);
  // GLib 2.74 finds the programs for a type through mimeinfo.cache, which update-desktop-database
  // writes when a package installs a desktop file; it is written here the same way.
  std::map<std::string, std::string> cache;
  for (const DesktopApp& app : apps) {
    std::ofstream(data / "applications" / (app.id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << app.id
        << "\nExec=/bin/true %f\nMimeType=" << app.mime_types << "\n";
    std::string types = app.mime_types;
    for (std::size_t at = 0; at < types.size();) {
      const std::size_t end = std::min(types.find(';', at), types.size());
      if (end > at) cache[types.substr(at, end - at)] += app.id + ".desktop;";
      at = end + 1;
    }
  }
  std::ofstream list(data / "applications" / "mimeinfo.cache");
  list << "[MIME Cache]\n";
  for (const auto& [type, ids] : cache) list << type << '=' << ids << '\n';
  return {{"XDG_DATA_DIRS", data.string()},
          {"XDG_DATA_HOME", (root / "home-data").string()},
          {"XDG_CONFIG_HOME", (root / "config").string()},
          {"XDG_CONFIG_DIRS", (root / "config-dirs").string()}};
}

}  // namespace fomel::testing
