#pragma once
// The three update commands: a page streams an installer into the update folder as base64 pieces
// and then hands it to the system's installer, after which the shell ends.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "main/update/update_session.h"
#include "shell/app_handle.h"
#include "shell/result.h"

namespace fomel::update {

inline constexpr const char* kNoDownload = "no download in progress";
// Ending the shell for the installer would cancel a download of the window's pages.
inline constexpr const char* kDownloadUnderWay =
    "a download is under way: install when it has finished";
inline constexpr const char* kIncompleteDownload = "incomplete download";
inline constexpr const char* kSizeMismatch = "size mismatch";

// Time the page has after a successful hand-off before the application ends.
inline constexpr std::chrono::milliseconds kExitDelay{900};

// Creates (or empties) the download file and makes it the session's. Returns its full path.
// Errors: "bad installer name", "unsupported installer kind", "unsafe update folder", "state
// poisoned", or the system's error description.
shell::Result<std::string> update_begin(UpdateSession& slot, const std::string& filename,
                                        std::uint64_t total);

// Appends one base64 piece and sends the progress event. Returns the bytes received so far.
// Errors: "bad base64", "state poisoned", "no download in progress", or the system's error
// description (the count then stays as it was).
shell::Result<std::uint64_t> update_chunk(const shell::AppHandle& app, UpdateSession& slot,
                                          const std::string& data);

// The same for a piece whose base64 is already decoded, by a decoder that agrees with ours.
shell::Result<std::uint64_t> update_chunk_decoded(const shell::AppHandle& app, UpdateSession& slot,
                                                  std::span<const std::uint8_t> bytes);

// Checks the download and starts its installer without waiting for it; the application is asked
// to end kExitDelay later. Returns the file's path at once. Errors: "install already started",
// "state poisoned", "no download in progress", "incomplete download", "size mismatch", "no
// installer for this package", or the system's error description when the program cannot be
// started. A session with trusted keys checks `signature` after the sizes and before anything is
// touched, against the file as it is now, read back through the session's descriptor: "signature
// required" or "bad signature"; an AppImage is then started from a sealed copy of the bytes
// checked.
shell::Result<std::string> update_install(const shell::AppHandle& app, UpdateSession& slot,
                                          const std::optional<std::string>& signature = {});

}  // namespace fomel::update
