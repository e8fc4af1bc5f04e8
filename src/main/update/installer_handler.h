#pragma once
// Whether the desktop has a program for a package that the shell hands over through `xdg-open`.
// Without one, xdg-open falls back to whatever it finds (a text editor in a terminal, say); the
// shell would end for an installer that never runs.

#include <string>

namespace fomel::update {

inline constexpr const char* kNoInstallerForPackage = "no installer for this package";

// GIO's content type for the file's name, and whether the desktop names a default application for
// that type (the users' and the system's mimeapps.list and installed desktop files).
bool desktop_has_installer_for(const std::string& path);

}  // namespace fomel::update
