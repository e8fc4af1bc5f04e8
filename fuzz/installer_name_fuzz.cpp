// Installer names: whatever the page sends, an accepted name is one safe path component of the
// allowed characters, its kind is what its suffix says, and reducing it again changes nothing.

#include "fuzz_support.h"
#include "main/update/installer_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fomel::update;
  const auto result = sanitize_installer_name(fuzz::text(data, size));
  if (!result) {
    FUZZ_CHECK(result.error() == kBadInstallerName || result.error() == kUnsupportedInstallerKind);
    return 0;
  }
  const std::string& name = result->name;
  FUZZ_CHECK(!name.empty() && name.size() <= kMaxInstallerNameLength);
  FUZZ_CHECK(name.front() != '.' && name.back() != '.');
  FUZZ_CHECK(name != "." && name != "..");
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    FUZZ_CHECK(allowed);
  }
  FUZZ_CHECK(installer_kind(name) == result->kind);
  const auto again = sanitize_installer_name(name);
  FUZZ_CHECK(again.ok() && again->name == name && again->kind == result->kind);
  return 0;
}
