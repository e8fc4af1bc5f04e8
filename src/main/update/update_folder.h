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
// that is later run. When it is not, the downloads of this process go to a private folder beside
// it ("fomel-update-<uid>-" and a random part, mode 0700), checked the same way, so that another
// account's folder of that name does not keep this one from updating. Errors: "unsafe update
// folder" (the private folder fails the check too), or the system's error description.
shell::Result<UpdateFolder> open_update_folder();

}  // namespace fomel::update
