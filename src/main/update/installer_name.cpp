#include "main/update/installer_name.h"

#include <array>
#include <utility>

namespace fomel::update {
namespace {

bool ends_with_ascii_ci(std::string_view name, std::string_view lower_suffix) {
  if (name.size() < lower_suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, InstallerKind>, 4> kSuffixes{{
      {".exe", InstallerKind::Exe},
      {".msi", InstallerKind::Msi},
      {".appimage", InstallerKind::AppImage},
      {".deb", InstallerKind::Deb},
  }};
  for (const auto& [suffix, kind] : kSuffixes) {
    if (ends_with_ascii_ci(name, suffix)) return kind;
  }
  return std::nullopt;
}

shell::Result<InstallerName> sanitize_installer_name(std::string_view filename) {
  const std::size_t separator = filename.find_last_of("/\\");
  const std::string_view last =
      separator == std::string_view::npos ? filename : filename.substr(separator + 1);

  std::string name;
  name.reserve(last.size());
  for (char c : last) {
    if (kept(c)) name.push_back(c);
  }
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return shell::make_error(kBadInstallerName);
  name = name.substr(first, name.find_last_not_of('.') - first + 1);

  if (name.size() > kMaxInstallerNameLength) return shell::make_error(kBadInstallerName);
  const auto kind = installer_kind(name);
  if (!kind) return shell::make_error(kUnsupportedInstallerKind);
  return InstallerName{std::move(name), *kind};
}

}  // namespace fomel::update
