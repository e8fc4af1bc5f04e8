#pragma once
// The download as it is on disk at install, read back through the descriptor its session holds.
// The signature is checked against these bytes, not against the pieces as they were written:
// another process of the same account can overwrite the file in place between the last piece
// and the install. Where the installer can be started from a descriptor (an AppImage), the bytes
// go into a sealed memory file as they are read, which nobody can change any more, and that copy
// is what is started: what runs is exactly what was checked.

#include <cstdint>
#include <optional>

#include "main/process/unique_fd.h"
#include "main/update/stream_digest.h"
#include "shell/result.h"

namespace fomel::update {

struct ReadBack {
  Sha512Digest digest;
  // The sealed copy, open read-only (a descriptor open for writing could not be started); absent
  // unless asked for.
  process::UniqueFd copy;
};

// Reads `size` bytes of `fd` from its start and takes their digest; with `keep_copy`, also into
// a sealed memory file. Errors: "incomplete download" when the file holds other than `size`
// bytes by now, or the system's error description.
shell::Result<ReadBack> read_back(int fd, std::uint64_t size, bool keep_copy);

}  // namespace fomel::update
