#pragma once
// The folder "fomel-update" in the temporary folder, where downloads are written.

#include <string>

#include "main/update/unique_fd.h"
#include "shell/result.h"

namespace fomel::update {

inline constexpr const char* kUnsafeUpdateFolder = "unsafe update folder";

// TMPDIR when it is set and not empty, otherwise "/tmp"; trailing slashes dropped.
std::string temporary_folder();

struct UpdateFolder {
  std::string path;
  UniqueFd fd;  // the folder itself, opened without following a link
};

// Creates the folder (missing parents too) with mode 0700 and opens it. A folder that is already
// there is used only when it is a real directory, not a link, owned by the current user and not
// writable by group or others, since another user could otherwise swap or plant the installer
// that is later run. Errors: "unsafe update folder", or the system's error description.
shell::Result<UpdateFolder> open_update_folder();

}  // namespace fomel::update
