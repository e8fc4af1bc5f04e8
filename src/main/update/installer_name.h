#pragma once
// Names of update downloads: what the page's file name is reduced to, and which kind of installer
// its suffix says it is.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace fomel::update {

enum class InstallerKind { Exe, Msi, AppImage, Deb };

inline constexpr std::size_t kMaxInstallerNameLength = 128;
inline constexpr const char* kBadInstallerName = "bad installer name";
inline constexpr const char* kUnsupportedInstallerKind = "unsupported installer kind";

// The kind whose suffix ends `name`, compared without regard to ASCII case and tested in the order
// ".exe", ".msi", ".appimage", ".deb"; nothing when none matches.
std::optional<InstallerKind> installer_kind(std::string_view name);

struct InstallerName {
  std::string name;  // letters keep their case
  InstallerKind kind;
};

// Reduces a page-supplied file name to one safe path component: the part after the last '/' or
// '\', only ASCII letters, digits, '-', '.' and '_' kept, dots trimmed from both ends. Errors: "bad
// installer name" (nothing left, or longer than 128 characters), "unsupported installer kind".
shell::Result<InstallerName> sanitize_installer_name(std::string_view filename);

}  // namespace fomel::update
